/*
 * Provides local file access for transfers. WriteSource reads a write's source file in chunks
 * through a 64 KB stdio buffer and records its size. ReadTarget gathers a read's blocks in memory,
 * writes them to a hidden temporary file beside the target, and only Commit renames that file over
 * the target; Discard deletes it. Open must come first, and once a write fails, Append refuses and
 * Commit discards.
 */
#include "tftp/TftpFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace tftp {

WriteSource::~WriteSource() { Close(); }

bool WriteSource::Open(const std::string& path)
{
    Close();
    failed_ = false;
    std::error_code ec;
    // Directories, missing paths and other non-regular files are refused before fopen.
    if (path.empty() || !fs::is_regular_file(path, ec))
        return false;
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_)
        return false;
    // 128 blocks per read from the system instead of 8.
    std::setvbuf(f_, nullptr, _IOFBF, 64 * 1024);
    struct stat st {};
    // The size comes from the opened stream, so it describes the file actually read.
    if (fstat(fileno(f_), &st) != 0) {
        Close();
        return false;
    }
    size_ = std::uint64_t(st.st_size);
    return true;
}

std::string WriteSource::ReadNext(std::size_t maxBytes)
{
    std::string out;
    if (!f_)
        return out;
    out.resize(maxBytes);
    out.resize(ReadInto(out.data(), maxBytes));
    return out;
}

std::size_t WriteSource::ReadInto(char* out, std::size_t maxBytes)
{
    if (!f_)
        return 0;
    const std::size_t n = std::fread(out, 1, maxBytes, f_);
    // A short read counts as failure only when ferror says so: 300 bytes left for 512 asked
    // returns 300 with failed_ unchanged.
    if (n < maxBytes && std::ferror(f_))
        failed_ = true;
    return n;
}

void WriteSource::Close()
{
    if (f_)
        std::fclose(f_);
    f_ = nullptr;
}

ReadTarget::~ReadTarget() { Discard(); }

bool ReadTarget::Open(const std::string& targetPath)
{
    Discard();
    // Room for the 64 KB flush threshold plus one block, so appends never reallocate.
    pending_.reserve(64 * 1024 + 512);
    if (targetPath.empty())
        return false;
    std::error_code ec;
    const fs::path target = fs::absolute(fs::path(targetPath), ec);
    // A path ending in a separator has no filename and is refused.
    if (ec || fs::is_directory(target, ec) || !target.has_filename())
        return false;
    fs::path dir = target.parent_path();
    if (!fs::is_directory(dir, ec))
        return false;
    // A hidden name in the same folder, so the final rename never crosses
    // file systems and a file list does not show the half-read file.
    std::string tmpl = (dir / ("." + target.filename().string() + ".tftp-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkstemp replaces the six X's, creating a new file exclusively with mode 0600.
    const int fd = mkstemp(buf.data());
    if (fd < 0)
        return false;
    fd_ = fd;
    tempPath_ = buf.data();
    target_ = target.string();
    return true;
}

bool ReadTarget::Append(std::string_view bytes)
{
    if (fd_ < 0 || failed_)
        return false;
    pending_.append(bytes.data(), bytes.size());
    // Bytes stay in memory until 64 KB gather: 128 full 512-byte blocks reach 65536 and trigger
    // Flush.
    return pending_.size() < 64 * 1024 || Flush();
}

bool ReadTarget::Flush()
{
    const char* p = pending_.data();
    std::size_t left = pending_.size();
    while (left > 0) {
        // A partial write advances the pointer and loops; EINTR retries.
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed_ = true;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    pending_.clear();
    return true;
}

bool ReadTarget::Commit()
{
    if (fd_ < 0 || failed_ || !Flush()) {
        Discard();
        return false;
    }
    // The replaced file keeps its permissions; a new one gets the usual
    // permissions of a created file (mkstemp's 0600 would surprise).
    struct stat st {};
    mode_t mode;
    if (::stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // Reading the umask requires setting it, so it is restored at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd_, mode);
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    // If sync, close or rename fails, the temporary file is removed and the target stays
    // untouched.
    if (!synced || !closed || ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    tempPath_.clear();
    return true;
}

void ReadTarget::Discard()
{
    pending_.clear();
    // Resetting failed_ lets the same object be opened again.
    failed_ = false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty())
        ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

} // namespace tftp
