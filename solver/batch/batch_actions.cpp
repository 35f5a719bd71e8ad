// Actions on a batch job through an open handle: abort, retry, discard, and
// its JSON solution as text or written to a file. Changes reach the handle's
// attribute copy at its next refresh (ZTRupdatebatch).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "batch/batch_store.hpp"
#include "batch/batch.hpp"
#include "store/store.hpp"

using namespace ztr;

namespace {

bool live_batch(const ZTRbatch *b) { return b && is_live(H_BATCH, b); }

/// Runs `act` on the handle's store; a refusal sets the batch env's error.
template <class Act>
int on_store(ZTRbatch *b, Act &&act) {
    std::string err;
    int rc = with_batch_store(b->manager, b->folder, err, [&](BatchStore &s) { return act(s, err); });
    if (rc) return set_error(b->env, rc, "%s", err.c_str());
    return 0;
}

/// The stored solution of a completed job.
int solution_text(ZTRbatch *b, std::string *out) {
    return on_store(b, [&](BatchStore &s, std::string &err) { return s.solution(b->id, *out, err); });
}

bool ends_with(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char) s[s.size() - n + i]) != tail[i]) return false;
    return true;
}

int write_plain(ZTRbatch *b, const char *filename, const std::string &text) {
    FILE *f = std::fopen(filename, "wb");
    if (!f)
        return set_error(b->env, ZTR_ERROR_FILE_WRITE, "Unable to open '%s' for writing: %s", filename,
                         std::strerror(errno));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return set_error(b->env, ZTR_ERROR_FILE_WRITE, "Unable to write '%s'", filename);
    return 0;
}

int write_gzip(ZTRbatch *b, const char *filename, const std::string &text) {
    errno = 0;
    gzFile f = gzopen(filename, "wb");
    if (!f)
        return set_error(b->env, ZTR_ERROR_FILE_WRITE, "Unable to open '%s' for writing: %s", filename,
                         std::strerror(errno ? errno : ENOMEM));
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        unsigned n = (unsigned) std::min<size_t>(text.size() - done, 1u << 20);
        ok = gzwrite(f, text.data() + done, n) == (int) n;
        done += n;
    }
    ok = gzclose(f) == Z_OK && ok;
    if (!ok) return set_error(b->env, ZTR_ERROR_FILE_WRITE, "Unable to write '%s'", filename);
    return 0;
}

}  // namespace

extern "C" {

ZTR_API int ZTRabortbatch(ZTRbatch *batch) {
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    return on_store(batch, [&](BatchStore &s, std::string &err) { return s.abort(batch->id, err); });
}

ZTR_API int ZTRretrybatch(ZTRbatch *batch) {
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    return on_store(batch, [&](BatchStore &s, std::string &err) { return s.retry(batch->id, err); });
}

ZTR_API int ZTRdiscardbatch(ZTRbatch *batch) {
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    int rc = on_store(batch, [&](BatchStore &s, std::string &err) { return s.discard(batch->id, err); });
    if (rc == 0 || rc == ZTR_ERROR_DATA_NOT_AVAILABLE) batch->discarded = true;
    return rc;
}

ZTR_API int ZTRgetbatchjsonsolution(ZTRbatch *batch, char **jsonP) {
    if (jsonP) *jsonP = nullptr;
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!jsonP) return set_error(batch->env, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
    std::string text;
    if (int rc = solution_text(batch, &text)) return rc;
    char *buf = static_cast<char *>(std::malloc(text.size() + 1));
    if (!buf) return set_error(batch->env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(buf, text.c_str(), text.size() + 1);
    *jsonP = buf;
    return 0;
}

ZTR_API int ZTRwritebatchjsonsolution(ZTRbatch *batch, const char *filename) {
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!filename) return set_error(batch->env, ZTR_ERROR_NULL_ARGUMENT, "No file name given");
    // The file's name tells its kind, as for model files: gzip for ".gz";
    // other compressions are refused before anything is read or written.
    std::string name = filename;
    bool gz = ends_with(name, ".gz");
    for (const char *z : {".bz2", ".7z", ".zip", ".xz"})
        if (ends_with(name, z))
            return set_error(batch->env, ZTR_ERROR_NOT_SUPPORTED,
                             "Only gzip compression is supported for JSON solution files");
    std::string text;
    if (int rc = solution_text(batch, &text)) return rc;
    // Exactly the path given: no shell, no expansion.
    return gz ? write_gzip(batch, filename, text) : write_plain(batch, filename, text);
}

}  // extern "C"
