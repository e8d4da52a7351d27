// What __FILE__ leaves in an object built with the suite's flags.
extern const char* const kelm_path_probe;
const char* const kelm_path_probe = __FILE__;
