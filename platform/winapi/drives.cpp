/*
 * Reads /proc/self/mountinfo, parses each line into device, mount point, file-system type and
 * source, and filters those into a sorted drive list with one entry per device and "/" always
 * included. ListDrives adds volume labels by matching each source against the links in
 * /dev/disk/by-label. DriveItemText formats a drive for display, and IsNetworkPath finds the mount
 * of a path's device and checks its type. The type sets in typeOf decide both what counts as a
 * drive and what counts as network.
 */
#include "winapi/drives.h"

#include "winapi/text.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

namespace winapi {

namespace {

// A type in none of the sets yields nullopt, and such mounts are left out of the list except at
// "/".
std::optional<DriveType> typeOf(const std::string& fs)
{
    static const std::set<std::string> fixed = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs",
                                                "vfat", "exfat", "ntfs3", "ntfs", "jfs", "reiserfs"};
    static const std::set<std::string> cd = {"iso9660", "udf"};
    static const std::set<std::string> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p",
                                                  "ceph", "glusterfs", "fuse.sshfs", "sshfs"};
    if (fixed.count(fs))
        return DriveType::Fixed;
    if (cd.count(fs))
        return DriveType::CdRom;
    if (network.count(fs))
        return DriveType::Network;
    return std::nullopt;
}

// Mount points escape blanks, tabs, line breaks and backslashes as \ooo.
std::string unescapeOctal(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs three characters after the backslash: "a\040b" becomes "a b", while a backslash
        // near the end is copied as it is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Labels under /dev/disk/by-label escape bytes as \xNN.
std::string unescapeHex(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The digits are read only when all four characters of \xNN fit, so "My\x20Disk" becomes
        // "My Disk".
        const int hi = i + 3 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        const int lo = i + 3 < text.size() ? HexDigitValue(text[i + 3]) : -1;
        if (text.compare(i, 2, "\\x") == 0 && hi >= 0 && lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

struct MountLine {
    dev_t device;
    std::string mountPoint, fs, source;
};

std::vector<MountLine> parseLines(const std::string& text)
{
    std::vector<MountLine> lines;
    std::istringstream in(text);
    std::string line;
    // A line holds the id, parent id, major:minor, root, mount point and options, then optional
    // fields up to "-", then the type and source. Lines short of six fields, or lacking "-" and a
    // type, are skipped.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, mountPoint, options, word;
        if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint >> options))
            continue;
        while (fields >> word && word != "-") {
        }
        MountLine m;
        if (word != "-" || !(fields >> m.fs))
            continue;
        // The source may be missing, which leaves it empty.
        fields >> m.source;
        auto colon = majorMinor.find(':');
        if (colon == std::string::npos)
            continue;
        // "8:1" becomes makedev(8, 1); a field without a colon drops the line.
        m.device = makedev(std::strtoul(majorMinor.c_str(), nullptr, 10),
                           std::strtoul(majorMinor.c_str() + colon + 1, nullptr, 10));
        // Unescaped only after the split on whitespace, because escaped blanks would otherwise
        // have broken the fields apart.
        m.mountPoint = unescapeOctal(mountPoint);
        m.source = unescapeOctal(m.source);
        lines.push_back(std::move(m));
    }
    return lines;
}

bool removable(const std::string& mountPoint)
{
    // The trailing slash keeps "/media" itself and names like "/mediafoo" from matching.
    for (const char* root : {"/media/", "/run/media/"})
        if (mountPoint.compare(0, std::char_traits<char>::length(root), root) == 0)
            return true;
    return false;
}

std::string readMountInfo()
{
    std::ifstream in("/proc/self/mountinfo");
    // An unreadable file gives an empty string, from which ParseMountInfo yields only "/".
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string labelOf(const std::string& source)
{
    std::error_code ec;
    // Only sources that are paths can match a device link; a share like "server:/x" gets no label.
    if (source.empty() || source[0] != '/')
        return {};
    // Symbolic links are resolved on both sides, so a source reached through a link still matches.
    auto device = std::filesystem::canonical(source, ec);
    if (ec)
        return {};
    // An error opening or stepping the directory ends the search with no label; the first matching
    // link wins.
    for (std::filesystem::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (std::filesystem::canonical(it->path(), ec2) == device && !ec2)
            return unescapeHex(it->path().filename().string());
    }
    return {};
}

} // namespace

std::vector<DriveInfo> ParseMountInfo(const std::string& text)
{
    std::vector<DriveInfo> drives;
    std::set<dev_t> seen;
    bool root = false;
    for (const MountLine& m : parseLines(text)) {
        // The first "/" line is taken whatever its type, as Fixed when typeOf does not know it.
        if (m.mountPoint == "/" && !root) {
            // The root is always a drive, whatever holds it.
            root = true;
            // Recording the root's device drops later mounts of the same device elsewhere.
            seen.insert(m.device);
            drives.push_back({"/", typeOf(m.fs).value_or(DriveType::Fixed), {}, m.source, m.device});
            continue;
        }
        auto type = typeOf(m.fs);
        // Unknown types, removable media and any further mount of a device already listed are
        // dropped, so earlier lines win.
        if (!type || removable(m.mountPoint) || seen.count(m.device))
            continue;
        seen.insert(m.device);
        drives.push_back({m.mountPoint, *type, {}, m.source, m.device});
    }
    // With no "/" line, a bare "/" with no source and device 0 is added.
    if (!root)
        drives.push_back({"/", DriveType::Fixed, {}, {}, 0});
    // Byte-wise order; "/" is a prefix of every other absolute mount point, so it comes first.
    std::sort(drives.begin(), drives.end(),
              [](const DriveInfo& a, const DriveInfo& b) { return a.mountPoint < b.mountPoint; });
    return drives;
}

std::vector<DriveInfo> ListDrives()
{
    std::vector<DriveInfo> drives = ParseMountInfo(readMountInfo());
    for (DriveInfo& drive : drives)
        if (drive.type != DriveType::Network)
            drive.label = labelOf(drive.source);
    return drives;
}

std::string DriveItemText(const DriveInfo& drive)
{
    // Without a label the brackets would stand empty beside the path.
    if (drive.label.empty())
        return std::string(Utf8Left(drive.mountPoint, 99));
    // "DATA" becomes "Data": Utf8Left(label, 1) gives the byte length of the first character,
    // which is then upper-cased.
    std::string label = Utf8Lower(drive.label);
    const std::size_t first = Utf8Left(label, 1).size();
    label = Utf8Upper(label.substr(0, first)) + label.substr(first);
    // The whole text is cut to 99 characters, so a long mount point can push out its label.
    return std::string(Utf8Left(drive.mountPoint + " [" + label + "]", 99));
}

bool IsNetworkPath(const std::string& path, const std::string& mountInfo)
{
    // Relative and empty paths are never network paths.
    if (path.empty() || path[0] != '/')
        return false;
    std::string existing = path;
    struct stat st {};
    // Walks up to the nearest existing ancestor: for a missing "/mnt/share/new/file" it tries
    // "/mnt/share/new", then "/mnt/share". If even "/" fails, the result is false.
    while (::stat(existing.c_str(), &st) != 0) {
        if (existing == "/")
            return false;
        auto slash = existing.find_last_of('/');
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    // The first mount line with the same device decides; a device absent from the table gives
    // false.
    for (const MountLine& m : parseLines(mountInfo))
        if (m.device == st.st_dev)
            return typeOf(m.fs) == DriveType::Network;
    return false;
}

bool IsNetworkPath(const std::string& path) { return IsNetworkPath(path, readMountInfo()); }

} // namespace winapi
