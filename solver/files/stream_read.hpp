// Reading a model file as text: plain, or gzip-compressed (one member or
// several in a row), told apart by the first bytes. Bytes after the last
// compressed member are an error, as for `gzip -t`.
#pragma once

#include <string>
#include <vector>

#include <zlib.h>

namespace ztr {

class TextStream {
public:
    // Takes over the open descriptor `fd`.
    explicit TextStream(int fd, size_t chunk);
    ~TextStream();
    TextStream(const TextStream &) = delete;
    TextStream &operator=(const TextStream &) = delete;

    // Reads up to `n` bytes of text: the count, 0 at the end of the text,
    // or -1 with error() saying why.
    long read(char *buf, size_t n);
    const std::string &error() const { return error_; }
    // The descriptor read from.
    int fd() const { return fd_; }
    // Whether the text is gzip-compressed (known once read() was called).
    bool compressed() const { return gzip_; }

private:
    bool fill();
    bool start();
    long fail(const std::string &why);
    long inflate_some(char *buf, size_t n);
    int fd_;
    std::vector<unsigned char> in_;
    z_stream z_ = {};
    bool started_ = false, gzip_ = false, eof_ = false, member_done_ = false;
    std::string error_;
};

}  // namespace ztr
