// The local side of a transfer: the file a write sends, and the file a read
// fills. A read never touches the local file until the transfer is complete:
// the data goes to a temporary file in the same folder, which then replaces
// the local file in one rename, so a failed or aborted read leaves the old
// file exactly as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tftp {

// The file a write sends, read 512 bytes at a time.
class WriteSource {
public:
    WriteSource() = default;
    ~WriteSource();
    WriteSource(const WriteSource&) = delete;
    WriteSource& operator=(const WriteSource&) = delete;

    // Opens an existing regular file for reading. False when it cannot.
    bool Open(const std::string& path);
    bool IsOpen() const { return f_ != nullptr; }
    std::uint64_t Size() const { return size_; }
    // Up to maxBytes of the next bytes; sets failed() on a read error.
    std::string ReadNext(std::size_t maxBytes);
    // The same into `out` (room for maxBytes); the number of bytes read.
    std::size_t ReadInto(char* out, std::size_t maxBytes);
    bool Failed() const { return failed_; }
    void Close();

private:
    std::FILE* f_ = nullptr;
    std::uint64_t size_ = 0;
    bool failed_ = false;
};

// The file a read fills: a temporary file beside the target.
class ReadTarget {
public:
    ReadTarget() = default;
    ~ReadTarget(); // discards the temporary file if it was not committed
    ReadTarget(const ReadTarget&) = delete;
    ReadTarget& operator=(const ReadTarget&) = delete;

    // Creates the temporary file in the target's folder. False when the
    // folder does not exist or cannot be written, or the target is a folder.
    bool Open(const std::string& targetPath);
    bool IsOpen() const { return fd_ >= 0; }
    bool Append(std::string_view bytes);
    // Flushes the data to disk and renames the temporary file over the target.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Discard();
    const std::string& TempPath() const { return tempPath_; }

private:
    bool Flush();
    int fd_ = -1;
    bool failed_ = false;
    std::string pending_; // gathered blocks, written 64 KiB at a time
    std::string target_;
    std::string tempPath_;
};

} // namespace tftp
