// Plain or gzip-compressed text from a file descriptor (see
// stream_read.hpp).
#include "files/stream_read.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace ztr {

namespace {

// The first two bytes of every gzip member.
constexpr unsigned char kGzipMagic[2] = {0x1f, 0x8b};
// zlib's window bits for a gzip wrapper.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

TextStream::TextStream(int fd, size_t chunk) : fd_(fd), in_(chunk) {}

TextStream::~TextStream() {
    if (gzip_) inflateEnd(&z_);
    if (fd_ >= 0) ::close(fd_);
}

long TextStream::fail(const std::string &why) {
    error_ = why;
    return -1;
}

// Reads more raw bytes behind those not yet used: false on a read error.
bool TextStream::fill() {
    if (eof_) return true;
    size_t have = z_.avail_in;
    if (have && z_.next_in != in_.data()) std::memmove(in_.data(), z_.next_in, have);
    if (have == in_.size()) in_.resize(in_.size() * 2);
    for (;;) {
        ssize_t r = ::read(fd_, in_.data() + have, in_.size() - have);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        if (r == 0) eof_ = true;
        z_.next_in = in_.data();
        z_.avail_in = (uInt) (have + (size_t) r);
        return true;
    }
}

// Looks at the first bytes: gzip data starts with its magic number.
bool TextStream::start() {
    started_ = true;
    z_.next_in = in_.data();
    while (z_.avail_in < 2 && !eof_)
        if (!fill()) return false;
    if (z_.avail_in >= 2 && z_.next_in[0] == kGzipMagic[0] && z_.next_in[1] == kGzipMagic[1]) {
        if (inflateInit2(&z_, kGzipWindowBits) != Z_OK) {
            error_ = "out of memory";
            return false;
        }
        gzip_ = true;
    }
    return true;
}

long TextStream::inflate_some(char *buf, size_t n) {
    for (;;) {
        if (member_done_) {
            // Another member may follow; anything else is refused.
            while (z_.avail_in < 2 && !eof_)
                if (!fill()) return -1;
            if (z_.avail_in == 0) return 0;
            if (z_.avail_in < 2 || z_.next_in[0] != kGzipMagic[0] || z_.next_in[1] != kGzipMagic[1])
                return fail("bytes follow the compressed data");
            inflateReset(&z_);
            member_done_ = false;
        }
        if (z_.avail_in == 0) {
            if (!fill()) return -1;
            if (z_.avail_in == 0) return fail("the compressed data ends early");
        }
        z_.next_out = reinterpret_cast<Bytef *>(buf);
        z_.avail_out = (uInt) n;
        int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) member_done_ = true;
        else if (rc == Z_MEM_ERROR) return fail("out of memory");
        else if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(z_.msg ? z_.msg : "invalid compressed data");
        size_t got = n - z_.avail_out;
        if (got) return (long) got;
    }
}

long TextStream::read(char *buf, size_t n) {
    if (!started_ && !start()) return -1;
    if (gzip_) return inflate_some(buf, n);
    // Plain text: what start() looked at first, then the file itself.
    if (z_.avail_in) {
        size_t k = std::min(n, (size_t) z_.avail_in);
        std::memcpy(buf, z_.next_in, k);
        z_.next_in += k;
        z_.avail_in -= (uInt) k;
        return (long) k;
    }
    for (;;) {
        ssize_t r = ::read(fd_, buf, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return fail(std::strerror(errno));
        return (long) r;
    }
}

}  // namespace ztr
