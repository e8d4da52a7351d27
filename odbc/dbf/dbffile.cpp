/*
 * Creates, reads and rewrites DBF table files: a header block, one descriptor block for each
 * field, an end-of-descriptors byte, fixed-length records and an end-of-file byte. CDataBaseFile
 * opens an existing table, checks the header against the file's real size, and keeps one current
 * record in a buffer. SetValue and GetValue work on that buffer, and Flush writes it back or, for
 * a new record, adds it to a batch of appended rows. WriteAppended writes the batch and then the
 * header. A caller opens the file, calls AddNew, sets values and flushes; Close writes whatever is
 * still pending, and every failure leaves its reason in the error text.
 */
#include "odbc/dbf/dbffile.h"

#include "winapi/text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both marks are written by CreateDBFile, and WriteAppended writes the end-of-file mark again
// after each batch of new records.
constexpr std::uint8_t kDescriptorEnd = 0x0D;
constexpr std::uint8_t kEndOfFile = 0x1A;
// Header and record lengths are stored in two bytes (PutU16), so neither can be larger than this.
constexpr std::uint64_t kMaxRecordLength = 0xFFFF;

// Little-endian, low byte first: 0x1234 becomes 0x34, 0x12.
void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The inverse of PutU16 and PutU32; the header and descriptors keep every multi-byte number in
// this order.
std::uint16_t GetU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t GetU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}



// atoi's reading of a number: leading white space, a sign, digits; anything
// after is ignored and no digits at all read as 0. Gives false when the
// digits do not fit.
bool ParseInteger(const std::string& text, std::int64_t& out)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    // from_chars takes no '+', so one is skipped only before a digit; "+x" or a lone "+" is left
    // and reads as 0.
    if (p < end && *p == '+' && p + 1 < end && p[1] >= '0' && p[1] <= '9')
        ++p;
    std::int64_t value = 0;
    const auto res = std::from_chars(p, end, value);
    // Only a number too large fails; text with no digits gives 0, and " 12.5" gives 12 because
    // from_chars stops at the point.
    if (res.ec == std::errc::result_out_of_range)
        return false;
    out = res.ec == std::errc() ? value : 0;
    return true;
}

double ParseReal(const std::string& text)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    if (p < end && *p == '+')
        ++p;
    double value = 0;
    const auto res = std::from_chars(p, end, value);
    // from_chars sets no value on overflow, so strtod is asked for its result (plus or minus
    // HUGE_VAL, or a value near zero).
    if (res.ec == std::errc::result_out_of_range)
        return std::strtod(std::string(p, end).c_str(), nullptr);
    return res.ec == std::errc() ? value : 0.0;
}

// atoi of a fixed run of characters.
int AtoiSpan(const char* p, std::size_t n)
{
    std::int64_t v = 0;
    // Record bytes may hold a NUL, and the number stops there as atoi's would; a value beyond int
    // reads as 0.
    std::string text(p, n);
    text.resize(std::strlen(text.c_str()));
    if (!ParseInteger(text, v) || v > std::numeric_limits<int>::max() ||
        v < std::numeric_limits<int>::min())
        return 0;
    return static_cast<int>(v);
}

bool ParseHex(const char* p, int digits, std::uint64_t& out)
{
    out = 0;
    for (int i = 0; i < digits; ++i) {
        // Any character that is not a hex digit fails the whole run, so a malformed GUID is
        // refused rather than partly read.
        const int d = winapi::HexDigitValue(p[i]);
        if (d < 0)
            return false;
        out = out * 16 + static_cast<unsigned>(d);
    }
    return true;
}

// All `size` bytes at `offset` through pread or pwrite, however many calls
// that takes.
template <class Byte, class Transfer>
bool TransferAt(int fd, Byte* p, std::size_t size, std::uint64_t offset, Transfer transfer)
{
    while (size > 0) {
        const ssize_t n = transfer(fd, p, size, static_cast<off_t>(offset));
        // An interrupted call is retried. A return of 0 (end of file on a read, nothing written)
        // fails instead of looping forever, and a short transfer continues from where it stopped.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset)
{
    return TransferAt(fd, static_cast<char*>(buffer), size, offset, ::pread);
}

bool WriteAt(int fd, const void* buffer, std::size_t size, std::uint64_t offset)
{
    return TransferAt(fd, static_cast<const char*>(buffer), size, offset, ::pwrite);
}

} // namespace

CDBFBinaryDate CDBFBinaryDate::Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    CDBFBinaryDate d;
    d.m_year = static_cast<std::uint8_t>(tm.tm_year); // tm_year counts from 1900
    // tm_mon counts from 0, while the header month counts from 1.
    d.m_month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    d.m_day = static_cast<std::uint8_t>(tm.tm_mday);
    return d;
}

void CDBFHead::Encode(std::uint8_t (&b)[Size]) const
{
    // Zeroed first, so bytes that no member fills are written as zeros.
    std::memset(b, 0, Size);
    b[0] = m_version;
    b[1] = m_date.m_year;
    b[2] = m_date.m_month;
    b[3] = m_date.m_day;
    // Layout: version at byte 0, date at bytes 1 to 3, record count at 4, header length at 8,
    // record length at 10, reserved bytes from 12.
    PutU32(b + 4, m_recordCount);
    PutU16(b + 8, m_headerLength);
    PutU16(b + 10, m_recordLength);
    std::memcpy(b + 12, m_reserved, sizeof m_reserved);
}

CDBFHead CDBFHead::Decode(const std::uint8_t (&b)[Size])
{
    CDBFHead h;
    h.m_version = b[0];
    h.m_date = {b[1], b[2], b[3]};
    h.m_recordCount = GetU32(b + 4);
    h.m_headerLength = GetU16(b + 8);
    h.m_recordLength = GetU16(b + 10);
    std::memcpy(h.m_reserved, b + 12, sizeof h.m_reserved);
    return h;
}

void CFieldDBF::Encode(std::uint8_t (&b)[Size]) const
{
    std::memset(b, 0, Size);
    std::memcpy(b, m_name, sizeof m_name);
    b[11] = static_cast<std::uint8_t>(m_type);
    PutU32(b + 12, m_offset);
    // Name bytes come first, then the type at byte 11, the offset at 12, the length at 16 and the
    // decimals at 17.
    b[16] = m_length;
    b[17] = m_decimals;
    std::memcpy(b + 18, m_reserved, sizeof m_reserved);
}

CFieldDBF CFieldDBF::Decode(const std::uint8_t (&b)[Size])
{
    CFieldDBF f;
    std::memcpy(f.m_name, b, sizeof f.m_name);
    // A name whose stored bytes are all non-zero would have no terminator; byte 10 is forced to 0
    // so the name stays a C string.
    f.m_name[10] = 0;
    f.m_type = static_cast<char>(b[11]);
    f.m_offset = GetU32(b + 12);
    f.m_length = b[16];
    f.m_decimals = b[17];
    std::memcpy(f.m_reserved, b + 18, sizeof f.m_reserved);
    return f;
}

CDataBaseFile::CDataBaseFile() = default;

CDataBaseFile::~CDataBaseFile()
{
    Close();
}

int CDataBaseFile::Fail(std::string message)
{
    // Returns 0 so that a caller can return Fail(...) directly; the message is prefixed with the
    // path.
    m_error = m_path + ": " + message;
    return 0;
}

int CDataBaseFile::Open(const char* path, int readOnly)
{
    Close();
    m_error.clear();
    m_path = path ? path : "";
    m_readOnly = readOnly != 0;
    m_file = ::open(m_path.c_str(), (m_readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (m_file < 0)
        return Fail(std::strerror(errno));
    // A directory or device opens but cannot hold a table, so it is refused.
    struct stat st {};
    if (fstat(m_file, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return Fail("not a regular file");
    }
    m_fileSize = static_cast<std::uint64_t>(st.st_size);

    const int recordLength = InitFields();
    if (recordLength <= 0) {
        // The reason is saved across Close, so the caller sees why the header was refused.
        const std::string why = m_error;
        Close();
        m_error = why;
        return 0;
    }
    // One byte longer than a record, so Seek and AddNew can end the buffer with a NUL that field
    // reads stop at.
    m_record = std::make_unique<char[]>(static_cast<std::size_t>(recordLength) + 1);
    // An empty table has no record to load.
    if (m_head.m_recordCount == 0)
        return 1;
    // Makes record 0 the current one, so values can be read right after Open.
    if (!Seek(0)) {
        const std::string why = m_error;
        Close();
        m_error = why;
        return 0;
    }
    return 1;
}

int CDataBaseFile::InitFields()
{
    m_fields.clear();
    if (m_file < 0)
        return 0;
    std::uint8_t head[CDBFHead::Size];
    if (!ReadAt(m_file, head, sizeof head, 0))
        return Fail("shorter than a table header");
    m_head = CDBFHead::Decode(head);

    const std::uint32_t headerLength = m_head.m_headerLength;
    const std::uint32_t recordLength = m_head.m_recordLength;
    // The header must hold at least the head block and the end-of-descriptors byte.
    if (headerLength < CDBFHead::Size + 1)
        return Fail("corrupt header: header length " + std::to_string(headerLength));
    if (headerLength > m_fileSize)
        return Fail("corrupt header: header length " + std::to_string(headerLength) +
                    " beyond the end of the file");
    if (recordLength < 1)
        return Fail("corrupt header: record length 0");
    // Computed in 64 bits so that a huge record count times the record length cannot wrap past the
    // size check.
    const std::uint64_t needed =
        headerLength + std::uint64_t{m_head.m_recordCount} * recordLength;
    if (needed > m_fileSize)
        return Fail("truncated: the header counts " + std::to_string(m_head.m_recordCount) +
                    " records, the file holds fewer");

    // The descriptor count follows from the header length; bytes left over after the last whole
    // descriptor are ignored.
    const std::uint32_t count = (headerLength - (CDBFHead::Size + 1)) / CFieldDBF::Size;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t bytes[CFieldDBF::Size];
        if (!ReadAt(m_file, bytes, sizeof bytes, CDBFHead::Size + std::uint64_t{i} * CFieldDBF::Size)) {
            m_fields.clear();
            return Fail("cannot read field descriptor " + std::to_string(i));
        }
        auto field = std::make_unique<CFieldDBF>(CFieldDBF::Decode(bytes));
        // Byte 0 of a record is its deletion flag, so a field starts at 1 at the earliest and must
        // end within the record.
        if (field->m_offset < 1 ||
            std::uint64_t{field->m_offset} + field->m_length > recordLength) {
            const std::string name = field->m_name;
            m_fields.clear();
            return Fail("corrupt field descriptor " + std::to_string(i) + " (" + name +
                        "): offset " + std::to_string(field->m_offset) + ", length " +
                        std::to_string(field->m_length) + " outside a record of " +
                        std::to_string(recordLength) + " bytes");
        }
        m_fields.push_back(std::move(field));
    }
    return static_cast<int>(recordLength);
}

void CDataBaseFile::Close()
{
    if (m_file < 0)
        return;
    // The current record and any batched new records are written, along with the header, before
    // the descriptor closes.
    Flush();
    WriteAppended();
    m_record.reset();
    m_fields.clear();
    // An earlier error is kept, and a close failure is reported only when it is the first.
    if (::close(m_file) != 0 && m_error.empty())
        Fail(std::string("closing: ") + std::strerror(errno));
    m_file = -1;
    m_current = -1;
    m_modified = false;
    m_head = CDBFHead{};
    m_appended.clear();
    m_appendedCount = 0;
}

int CDataBaseFile::Seek(long index)
{
    if (m_file < 0 || index < 0 || index >= GetRecordCount())
        return 0;
    // Asking for the current record again does not reread it, so edits that have not been flushed
    // stay in the buffer.
    if (index == m_current)
        return 1;
    if (m_modified)
        Flush();
    // Pending new records are written first; otherwise a record still in the batch would be read
    // from bytes not yet in the file.
    WriteAppended();
    const std::uint64_t pos =
        m_head.m_headerLength + std::uint64_t(index) * m_head.m_recordLength;
    if (!ReadAt(m_file, m_record.get(), m_head.m_recordLength, pos))
        return Fail("cannot read record " + std::to_string(index));
    m_record[m_head.m_recordLength] = 0;
    m_current = index;
    return 1;
}

void CDataBaseFile::AddNew()
{
    if (m_file < 0)
        return;
    if (m_modified)
        Flush();
    // An index equal to the record count is what makes WriteRecord append this record.
    m_current = GetRecordCount();
    // All blanks means a live record (byte 0 blank) and empty fields; the record is not marked
    // modified, so a new record with no values set is never written.
    std::memset(m_record.get(), ' ', m_head.m_recordLength);
    m_record[m_head.m_recordLength] = 0;
}

void CDataBaseFile::Flush()
{
    if (!m_modified || m_readOnly || m_file < 0)
        return;
    // Cleared before writing, so a failed write is not retried on every later Flush.
    m_modified = false;
    WriteRecord();
}

void CDataBaseFile::Discard()
{
    // The edits are dropped unwritten, and with no current record the next Seek rereads from the
    // file; new records already in the batch stay.
    m_modified = false;
    m_current = -1;
}

void CDataBaseFile::WriteRecord()
{
    const bool append = m_current == GetRecordCount();
    if (append) {
        // The count is kept in four bytes, and one more record would wrap it to zero.
        if (m_head.m_recordCount == std::numeric_limits<std::uint32_t>::max()) {
            Fail("the table is full");
            return;
        }
        m_appended.insert(m_appended.end(), m_record.get(), m_record.get() + m_head.m_recordLength);
        ++m_appendedCount;
        // Counted at once, so the next AddNew takes the next index although the bytes are still
        // only in memory.
        ++m_head.m_recordCount;
        // The batch is written once it reaches 1 MiB, so memory stays bounded during a long
        // export.
        if (m_appended.size() >= (std::size_t{1} << 20))
            WriteAppended();
        return;
    }
    // The record may still be among those waiting to be written.
    WriteAppended();
    // An existing record is rewritten in place at header length plus index times record length.
    const std::uint64_t pos =
        m_head.m_headerLength + std::uint64_t(m_current) * m_head.m_recordLength;
    if (!WriteAt(m_file, m_record.get(), m_head.m_recordLength, pos))
        Fail("cannot write record " + std::to_string(m_current) + ": " + std::strerror(errno));
}

void CDataBaseFile::WriteAppended()
{
    if (m_appendedCount == 0 || m_file < 0)
        return;
    // The batched records are the last ones counted, so they start at the count minus the batch
    // size.
    const std::uint32_t first = m_head.m_recordCount - m_appendedCount;
    const std::uint64_t pos = m_head.m_headerLength + std::uint64_t(first) * m_head.m_recordLength;
    // The new last record is followed by the end-of-file mark, as at creation.
    m_appended.push_back(static_cast<char>(kEndOfFile));
    const bool written = WriteAt(m_file, m_appended.data(), m_appended.size(), pos);
    m_appended.clear();
    m_appendedCount = 0;
    // The batch is dropped either way, so a failure loses those rows rather than writing them
    // twice.
    if (!written) {
        // The header keeps counting only the records that are in the file.
        m_head.m_recordCount = first;
        Fail("cannot write record " + std::to_string(first) + ": " + std::strerror(errno));
        return;
    }
    // The header's date and record count are rewritten only after the records themselves are in
    // the file.
    m_head.m_date = CDBFBinaryDate::Today();
    std::uint8_t head[CDBFHead::Size];
    m_head.Encode(head);
    if (!WriteAt(m_file, head, sizeof head, 0))
        Fail(std::string("cannot write the header: ") + std::strerror(errno));
}

CFieldDBF* CDataBaseFile::GetField(int index) const
{
    // Null for an index out of range, which lets the typed reads check both the index and the
    // field type at once.
    return ValidField(index) ? m_fields[static_cast<std::size_t>(index)].get() : nullptr;
}

int CDataBaseFile::IsDeleted() const
{
    // With no record loaded the record counts as deleted, and any flag byte other than a blank
    // marks a deletion.
    return m_record && m_record[0] == ' ' ? 0 : 1;
}

std::string CDataBaseFile::FieldText(int field) const
{
    if (!m_record)
        return {};
    // Callers check the index first. The text ends at the first NUL or at the field's length,
    // whichever comes first.
    const CFieldDBF& f = *m_fields[static_cast<std::size_t>(field)];
    const char* p = m_record.get() + f.m_offset;
    return std::string(p, strnlen(p, f.m_length));
}

int CDataBaseFile::GetValue(int field, std::string& out) const
{
    if (!ValidField(field))
        return 0;
    // Blanks pad every field, so they are trimmed from both ends.
    out = winapi::Trim(FieldText(field), " ");
    return 1;
}

namespace {

template <typename T>
int ReadInteger(const CDataBaseFile& file, int field, T& out)
{
    const CFieldDBF* f = file.GetField(field);
    // Only a number field reads as an integer. On failure out is left as it was, and a blank field
    // reads as 0.
    if (!f || f->m_type != 'N')
        return 0;
    std::string text;
    file.GetValue(field, text);
    std::int64_t v = 0;
    // The value must fit the target type; "70000" into a short gives 0 and leaves out unchanged.
    if (!ParseInteger(text, v) || v < std::numeric_limits<T>::min() ||
        v > std::numeric_limits<T>::max())
        return 0;
    out = static_cast<T>(v);
    return 1;
}

} // namespace

int CDataBaseFile::GetValue(int field, short& out) const
{
    return ReadInteger(*this, field, out);
}

int CDataBaseFile::GetValue(int field, std::int32_t& out) const
{
    return ReadInteger(*this, field, out);
}

int CDataBaseFile::GetValue(int field, std::int64_t& out) const
{
    return ReadInteger(*this, field, out);
}

int CDataBaseFile::GetValue(int field, double& out) const
{
    const CFieldDBF* f = GetField(field);
    if (!f || f->m_type != 'N')
        return 0;
    std::string text;
    GetValue(field, text);
    // Text that is not a number reads as 0.0 and the call still succeeds.
    out = ParseReal(text);
    return 1;
}

int CDataBaseFile::GetValue(int field, float& out) const
{
    double v = 0;
    if (!GetValue(field, v))
        return 0;
    out = static_cast<float>(v);
    return 1;
}

int CDataBaseFile::GetValue(int field, SQLGUID& out) const
{
    const CFieldDBF* f = GetField(field);
    if (!f || f->m_type != 'C')
        return 0;
    std::string t;
    GetValue(field, t);
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' ||
        t[19] != '-' || t[24] != '-')
        return 0;
    std::uint64_t d1 = 0, d2 = 0, d3 = 0, b = 0;
    SQLGUID g{};
    if (!ParseHex(&t[1], 8, d1) || !ParseHex(&t[10], 4, d2) || !ParseHex(&t[15], 4, d3))
        return 0;
    // The fourth group is two bytes at 20 and 22; after the hyphen at 24 the last six bytes come
    // in pairs from 25 to 35.
    static constexpr int kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ParseHex(&t[static_cast<std::size_t>(kByteAt[i])], 2, b))
            return 0;
        g.Data4[i] = static_cast<BYTE>(b);
    }
    g.Data1 = static_cast<DWORD>(d1);
    g.Data2 = static_cast<WORD>(d2);
    g.Data3 = static_cast<WORD>(d3);
    out = g;
    return 1;
}

int CDataBaseFile::GetValue(int field, TIMESTAMP_STRUCT& out) const
{
    out = TIMESTAMP_STRUCT{};
    const CFieldDBF* f = GetField(field);
    if (!f || f->m_type != 'D' || !m_record)
        return 0;
    const char* p = m_record.get() + f->m_offset;
    // An 8-byte field is read as YYYYMMDD. A blank field gives a date of zeros and still succeeds.
    if (f->m_length == 8) {
        out.year = static_cast<SQLSMALLINT>(AtoiSpan(p, 4));
        out.month = static_cast<SQLUSMALLINT>(AtoiSpan(p + 4, 2));
        out.day = static_cast<SQLUSMALLINT>(AtoiSpan(p + 6, 2));
        return 1;
    }
    if (f->m_length == 6) {
        const int yy = AtoiSpan(p, 2);
        // A 6-byte field is YYMMDD with a pivot at 50: "991231" is 1999-12-31, and "050102" is
        // 2005-01-02.
        out.year = static_cast<SQLSMALLINT>(yy < 50 ? 2000 + yy : 1900 + yy);
        out.month = static_cast<SQLUSMALLINT>(AtoiSpan(p + 2, 2));
        out.day = static_cast<SQLUSMALLINT>(AtoiSpan(p + 4, 2));
        return 1;
    }
    return 0;
}

int CDataBaseFile::SetValue(int field, const char* text)
{
    if (!WritableField(field))
        return 0;
    const CFieldDBF& f = *m_fields[static_cast<std::size_t>(field)];
    char* p = m_record.get() + f.m_offset;
    const std::size_t size = text ? std::strlen(text) : 0;
    // Copies as many bytes as Utf8CutBytes allows within the field length and blanks the rest. A
    // cut value still gives 1, and a null text writes a blank field.
    const std::size_t n = winapi::Utf8CutBytes(std::string_view(text, size), f.m_length);
    if (n)
        std::memcpy(p, text, n);
    std::memset(p + n, ' ', f.m_length - n);
    m_modified = true;
    return 1;
}

// A number right-aligned in the field; one that does not fit is refused
// rather than cut to a different number.
inline int CDataBaseFile::PlaceNumberText(const CFieldDBF& f, const char* digits, std::size_t size)
{
    // Example: "-12" in a 6-byte field becomes "   -12", while "1234567" is refused.
    if (size > f.m_length)
        return 0;
    char* p = FieldBytes(f);
    std::memset(p, ' ', f.m_length - size);
    std::memcpy(p + (f.m_length - size), digits, size);
    m_modified = true;
    return 1;
}

namespace {

// What std::to_chars(value, std::chars_format::fixed, decimals) writes, made
// with integers from the double's exact binary value: its magnitude times
// 10^decimals, rounded half to even as the formatter rounds. Covers up to 19
// decimals and magnitudes whose scaled value fits 64 bits (every value of a
// field of up to 255 bytes with few decimals); gives 0 for the others, which
// are left to the formatter. out holds at least 42 bytes.
std::size_t FixedText(double value, int decimals, char* out)
{
    static constexpr std::uint64_t kPow5[] = {1ull,
                                              5ull,
                                              25ull,
                                              125ull,
                                              625ull,
                                              3125ull,
                                              15625ull,
                                              78125ull,
                                              390625ull,
                                              1953125ull,
                                              9765625ull,
                                              48828125ull,
                                              244140625ull,
                                              1220703125ull,
                                              6103515625ull,
                                              30517578125ull,
                                              152587890625ull,
                                              762939453125ull,
                                              3814697265625ull,
                                              19073486328125ull};
    if (decimals < 0 || decimals > 19)
        return 0;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // A biased exponent of all ones is infinity or NaN, which the formatter handles.
    const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FF;
    if (biased == 0x7FF)
        return 0;
    // The value is mantissa x 2^exponent, its scaled magnitude
    // mantissa x 5^decimals x 2^(exponent + decimals).
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;
    // A normal number gains its implicit top bit, and the exponent counts from the mantissa's last
    // bit. Example: 1.5 is 3×2^51 × 2^-52.
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = static_cast<int>(biased) - 1075;
    }
    // For 1.5 with 1 decimal the shift is -51, and 3×2^51×5 shifted right by 51 gives 15, written
    // "1.5".
    const int shift = exponent + decimals;
    std::uint64_t units;
    // With decimals 0, 1.5 gives whole 1 with rest exactly half, and the odd 1 rounds up to 2; 2.5
    // gives whole 2 and stays 2.
    if (decimals <= 4 && shift < 0 && shift > -64) {
        // mantissa x 5^4 stays below 2^63.
        const std::uint64_t scaled = mantissa * kPow5[decimals];
        const int s = -shift;
        std::uint64_t whole = scaled >> s;
        const std::uint64_t rest = scaled - (whole << s);
        const std::uint64_t half = std::uint64_t{1} << (s - 1);
        if (rest > half || (rest == half && (whole & 1)))
            ++whole;
        units = whole;
    } else {
        using U128 = unsigned __int128;
        // Past the 64-bit fast path the product is kept in 128 bits, since the mantissa times 5^19
        // exceeds 64 bits.
        const U128 scaled = static_cast<U128>(mantissa) * kPow5[decimals]; // below 2^98
        if (shift >= 0) {
            // A left shift that would push bits out of 64 bits means the value needs more digits
            // than this path makes.
            if (shift > 63 || (scaled >> (64 - shift)) != 0)
                return 0;
            units = static_cast<std::uint64_t>(scaled << shift);
        } else if (shift <= -127) {
            units = 0; // below 2^-29: no tie, rounds to 0
        } else {
            const int s = -shift;
            U128 whole = scaled >> s;
            const U128 rest = scaled - (whole << s);
            const U128 half = static_cast<U128>(1) << (s - 1);
            if (rest > half || (rest == half && (whole & 1)))
                ++whole;
            // Rounding up can carry past 64 bits, and that case is left to the formatter as well.
            if ((whole >> 64) != 0)
                return 0;
            units = static_cast<std::uint64_t>(whole);
        }
    }
    // A 64-bit value has at most 20 digits, so 24 bytes are enough.
    char digits[24];
    const auto n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, units).ptr - digits);
    const auto d = static_cast<std::size_t>(decimals);
    char* p = out;
    // The formatter keeps the sign of a negative value that rounds to zero.
    if (bits >> 63)
        *p++ = '-';
    if (d == 0) {
        std::memcpy(p, digits, n);
        p += n;
    } else if (n <= d) {
        *p++ = '0';
        *p++ = '.';
        // Fewer digits than decimals: units 5 with 3 decimals becomes "0.005".
        std::memset(p, '0', d - n);
        p += d - n;
        std::memcpy(p, digits, n);
        p += n;
    } else {
        // Otherwise the point splits the digits: units 12345 with 2 decimals becomes "123.45".
        std::memcpy(p, digits, n - d);
        p += n - d;
        *p++ = '.';
        std::memcpy(p, digits + (n - d), d);
        p += d;
    }
    return static_cast<std::size_t>(p - out);
}

} // namespace

template <class Integer>
int CDataBaseFile::SetInteger(int field, Integer value)
{
    if (!WritableField(field))
        return 0;
    char buf[24];
    // A 64-bit integer and its sign fit in 24 bytes; a text wider than the field is refused by
    // PlaceNumberText.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return PlaceNumberText(*m_fields[static_cast<std::size_t>(field)], buf, static_cast<std::size_t>(res.ptr - buf));
}

int CDataBaseFile::SetValue(int field, short value)
{
    return SetInteger(field, value);
}

int CDataBaseFile::SetValue(int field, std::int32_t value)
{
    return SetInteger(field, value);
}

int CDataBaseFile::SetValue(int field, std::int64_t value)
{
    return SetInteger(field, value);
}

int CDataBaseFile::SetValue(int field, float value)
{
    return SetValue(field, static_cast<double>(value));
}

int CDataBaseFile::SetValue(int field, double value)
{
    // NaN and infinity have no digits to write and are refused.
    if (!WritableField(field) || !std::isfinite(value))
        return 0;
    const CFieldDBF& f = *m_fields[static_cast<std::size_t>(field)];
    // Written without the locale: a host that sets one must not get commas.
    char buf[400];
    std::size_t size = FixedText(value, f.m_decimals, buf);
    if (size == 0) {
        // A fixed text longer than the buffer comes back as an error code, and the value is
        // refused.
        const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, f.m_decimals);
        if (res.ec != std::errc())
            return 0;
        size = static_cast<std::size_t>(res.ptr - buf);
    }
    return PlaceNumberText(f, buf, size);
}

int CDataBaseFile::SetValue(int field, const SQLGUID& g)
{
    char buf[40];
    // The braced, upper-case form that the GUID read expects. It is written as text, so a field
    // shorter than it gets a cut value.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                  static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return SetValue(field, buf);
}

int CDataBaseFile::SetValue(int field, const TIMESTAMP_STRUCT& ts)
{
    if (!WritableField(field))
        return 0;
    const CFieldDBF& f = *m_fields[static_cast<std::size_t>(field)];
    // The date takes eight bytes, so a shorter field is refused rather than given a cut date.
    if (f.m_length < 8)
        return 0;
    char buf[32];
    // Only the date is written; the time of day in ts is ignored.
    if (ts.year >= 0 && ts.year <= 9999 && ts.month <= 99 && ts.day <= 99) {
        // "%4d%02d%02d" without the formatter: a year below 1000 is padded with blanks.
        int y = ts.year;
        // Digits are filled from the right and stop at the year's first non-zero digit, so 999
        // becomes " 999".
        for (int i = 3; i >= 0; --i, y /= 10)
            buf[i] = (y > 0 || i == 3) ? static_cast<char>('0' + y % 10) : ' ';
        buf[4] = static_cast<char>('0' + ts.month / 10);
        buf[5] = static_cast<char>('0' + ts.month % 10);
        buf[6] = static_cast<char>('0' + ts.day / 10);
        buf[7] = static_cast<char>('0' + ts.day % 10);
    } else if (std::snprintf(buf, sizeof buf, "%4d%02d%02d", ts.year, ts.month, ts.day) != 8) {
        // A year or month out of its digits would be cut into another date.
        return 0;
    }
    // Eight characters of one byte each, left-aligned as any text.
    char* p = FieldBytes(f);
    // The eight date characters are followed by blanks to the field's length.
    std::memcpy(p, buf, 8);
    std::memset(p + 8, ' ', f.m_length - 8u);
    m_modified = true;
    return 1;
}

bool CreateDBFile(const char* path, const CFieldDBFArray& fields)
{
    if (!path || fields.empty())
        return false;
    // Starts at 1 for the deletion flag byte that begins every record.
    std::uint64_t recordLength = 1;
    for (const auto& f : fields) {
        if (!f)
            return false;
        recordLength += f->m_length;
    }
    // Descriptors, the head block and the end-of-descriptors byte.
    const std::uint64_t headerLength = CFieldDBF::Size * fields.size() + CDBFHead::Size + 1;
    if (recordLength > kMaxRecordLength || headerLength > kMaxRecordLength)
        return false;
    // Fields must lie inside the record; overlap between fields is not checked.
    for (const auto& f : fields)
        if (f->m_offset < 1 || std::uint64_t{f->m_offset} + f->m_length > recordLength)
            return false;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(headerLength + 1);
    CDBFHead head;
    head.m_version = 3;
    head.m_date = CDBFBinaryDate::Today();
    head.m_headerLength = static_cast<std::uint16_t>(headerLength);
    head.m_recordLength = static_cast<std::uint16_t>(recordLength);
    std::uint8_t block[CDBFHead::Size];
    head.Encode(block);
    bytes.insert(bytes.end(), block, block + sizeof block);
    for (const auto& f : fields) {
        std::uint8_t d[CFieldDBF::Size];
        f->Encode(d);
        bytes.insert(bytes.end(), d, d + sizeof d);
    }
    bytes.push_back(kDescriptorEnd);
    bytes.push_back(kEndOfFile);

    // An existing file at the path is truncated.
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Both a short write and a failed close remove the partial file, so nothing half-written is
    // left at the path.
    if (std::fclose(file) != 0 || !written) {
        std::remove(path);
        return false;
    }
    return true;
}
