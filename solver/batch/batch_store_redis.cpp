// The distributed job store on a Redis server (any server that speaks its
// protocol and has streams): workers on any machine that reaches it share
// the jobs.
//
//   ztrbatch:job:<id>  a hash: state, gen, worker, errorcode, errormsg,
//                      model, params, solution, entry (its queue entry),
//                      seen (the server's time of the last lease renewal)
//                      (a discarded job keeps its state only)
//   ztrbatch:queue     a stream of (id, gen) entries, read by the consumer
//                      group "workers"; an entry is acknowledged and deleted
//                      when its run ended, and an entry whose worker stopped
//                      renewing it (XCLAIM) for longer than the lease is
//                      claimed by another worker (XAUTOCLAIM).
//   ztrbatch:open      a set of the ids of queued and running jobs, swept
//                      for jobs whose queue entry vanished (the stream
//                      deleted, trimmed or evicted), which are queued again.
//                      The set may go with the stream: its member "*" tells
//                      that a pass over all job records ran since it was
//                      made, so that it holds every unfinished job; without
//                      it a worker makes that pass, marking it under way
//                      with its member "*pass:<worker>". Idle workers read
//                      the set alone, not the records of finished jobs.
//
// Every change of a job is one script run on the server, so it is atomic
// with the checks it depends on.
#include <cerrno>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <hiredis/hiredis.h>

#include "batch/batch_store.hpp"
#include "ztr.h"

namespace ztr {
namespace {

const char *const kQueue = "ztrbatch:queue";
const char *const kOpen = "ztrbatch:open";  // a set of the ids of queued and running jobs
// Members of that set that are not job ids begin with this character (never
// one of an id's hex digits).
#define OPEN_MARK_PREFIX "*"
const char *const kOpenWhole = OPEN_MARK_PREFIX;  // the set holds every unfinished job
const char *const kPassPrefix = OPEN_MARK_PREFIX "pass:";  // a worker's pass over the records is under way
const char *const kJobPrefix = "ztrbatch:job:";
const char *const kGroup = "workers";
constexpr long long kAutoclaimMs = 1000;
constexpr long long kSweepMs = 3000;  // between looks at all unfinished jobs for a vanished queue entry
constexpr long long kLongestBlockMs = 1000;  // of a worker's wait for work
// How long a connection or a reply may take unless the URL's "timeout=" says
// otherwise.
constexpr int kDefaultTimeoutMs = 3000;

std::string job_key(const std::string &id) { return kJobPrefix + id; }

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The server's clock in milliseconds, inside a script.
#define NOW_MS "local t = redis.call('TIME') local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n"

// A new queued job, unless the id is taken: 1 stored, 0 clash.
const char *kSubmit = R"(
if redis.call('EXISTS', KEYS[1]) == 1 then return 0 end
local e = redis.call('XADD', KEYS[2], '*', 'id', ARGV[1], 'gen', 0)
redis.call('HSET', KEYS[1], 'state', 0, 'gen', 0, 'errorcode', 0, 'errormsg', '', 'model', ARGV[2], 'params', ARGV[3],
  'entry', e)
redis.call('SADD', KEYS[3], ARGV[1])
return 1)";

// abort: 1 done, 0 refused, -1 no such job, -2 discarded.
const char *kAbort = R"(
local s = redis.call('HGET', KEYS[1], 'state')
if not s then return -1 end
if s == '5' then return -2 end
if s == '0' or s == '1' then
  redis.call('HSET', KEYS[1], 'state', 4)
  redis.call('SREM', KEYS[3], ARGV[1])
  return 1
end
return 0)";

// A failed or aborted job (or one in a state this library does not know)
// queued again; a damaged run number starts over at 0.
const char *kRetry = R"(
local s = redis.call('HGET', KEYS[1], 'state')
if not s then return -1 end
if s == '5' then return -2 end
if s == '0' or s == '1' or s == '2' then return 0 end
local g = redis.call('HGET', KEYS[1], 'gen')
if g and (g == '0' or (string.match(g, '^[1-9]%d*$') and #g <= 18)) then g = tonumber(g) + 1 else g = 0 end
local e = redis.call('XADD', KEYS[2], '*', 'id', ARGV[1], 'gen', g)
redis.call('HSET', KEYS[1], 'state', 0, 'gen', g, 'errorcode', 0, 'errormsg', '', 'worker', '', 'deliveries', 0,
  'entry', e)
redis.call('SADD', KEYS[3], ARGV[1])
return 1)";

const char *kDiscard = R"(
local s = redis.call('HGET', KEYS[1], 'state')
if not s then return -1 end
if s == '5' then return -2 end
redis.call('HDEL', KEYS[1], 'model', 'params', 'solution', 'worker', 'entry', 'seen')
redis.call('HSET', KEYS[1], 'state', 5, 'errorcode', 0, 'errormsg', '')
redis.call('SREM', KEYS[3], ARGV[1])
return 1)";

// A delivered entry: the job's model and parameters when the entry's run is
// current (queued, or running for a worker whose lease ran out); else the
// entry is settled and nil returned. A job handed out more than ARGV[5]
// times, or whose run number is damaged, ends FAILED (ARGV[6], ARGV[7] and
// ARGV[8], ARGV[9] are the codes and texts) and nil is returned.
const char *kTake = NOW_MS R"(
local s = redis.call('HGET', KEYS[1], 'state')
local g = redis.call('HGET', KEYS[1], 'gen')
if (s == '0' or s == '1') and g == ARGV[2] then
  local n = tonumber(redis.call('HGET', KEYS[1], 'deliveries') or '0')
  if not n or n ~= n or n < 0 or n > 1000000 then n = 1000000 end
  n = math.floor(n) + 1
  local code, text = nil, nil
  if not (g == '0' or (string.match(g, '^[1-9]%d*$') and #g <= 18)) then
    code, text = ARGV[8], ARGV[9]
  elseif n > tonumber(ARGV[5]) then
    code, text = ARGV[6], ARGV[7]
  end
  if not code then
    redis.call('HSET', KEYS[1], 'state', 1, 'worker', ARGV[3], 'deliveries', n, 'entry', ARGV[1], 'seen', now)
    return redis.call('HMGET', KEYS[1], 'model', 'params')
  end
  redis.call('HSET', KEYS[1], 'state', 3, 'errorcode', code, 'errormsg', text, 'worker', '')
  redis.call('SREM', KEYS[3], ARGV[10])
end
redis.pcall('XACK', KEYS[2], ARGV[4], ARGV[1])
redis.call('XDEL', KEYS[2], ARGV[1])
return false)";

// A running job handed back by its worker: queued again under a new entry,
// the delivery not counted. 1 done, 0 not the worker's any more.
const char *kRelease = R"(
local s = redis.call('HGET', KEYS[1], 'state')
local g = redis.call('HGET', KEYS[1], 'gen')
if s ~= '1' or g ~= ARGV[2] or redis.call('HGET', KEYS[1], 'worker') ~= ARGV[3] then return 0 end
local n = tonumber(redis.call('HGET', KEYS[1], 'deliveries') or '0') or 1
redis.pcall('XACK', KEYS[2], ARGV[4], ARGV[1])
redis.call('XDEL', KEYS[2], ARGV[1])
local e = redis.call('XADD', KEYS[2], '*', 'id', ARGV[5], 'gen', g)
redis.call('HSET', KEYS[1], 'state', 0, 'worker', '', 'deliveries', math.max(n - 1, 0), 'entry', e)
return 1)";

// Lease renewal: 1 still ours (idle time of the entry reset), 0 running for
// another worker or run, -1 gone, else the job's state.
const char *kRenew = NOW_MS R"(
local s = redis.call('HGET', KEYS[1], 'state')
if not s then return -1 end
local g = redis.call('HGET', KEYS[1], 'gen')
if g ~= ARGV[2] then return 0 end
if s == '1' then
  if redis.call('HGET', KEYS[1], 'worker') ~= ARGV[3] then return 0 end
  redis.pcall('XCLAIM', KEYS[2], ARGV[4], ARGV[3], 0, ARGV[1], 'JUSTID')
  redis.call('HSET', KEYS[1], 'seen', now)
  return 1
end
return tonumber(s))";

// The outcome of a run, stored if the run is current (1) or not (0); the
// entry is settled either way.
const char *kFinish = R"(
local won = 0
local s = redis.call('HGET', KEYS[1], 'state')
if s == '1' and redis.call('HGET', KEYS[1], 'gen') == ARGV[2] then
  redis.call('HSET', KEYS[1], 'state', ARGV[4], 'errorcode', ARGV[5], 'errormsg', ARGV[6], 'worker', '')
  if ARGV[4] == '2' then redis.call('HSET', KEYS[1], 'solution', ARGV[7]) end
  redis.call('SREM', KEYS[3], ARGV[8])
  won = 1
end
redis.pcall('XACK', KEYS[2], ARGV[3], ARGV[1])
redis.call('XDEL', KEYS[2], ARGV[1])
return won)";

// Jobs whose queue entry is gone (the stream deleted, trimmed or evicted):
// a look at up to 100 jobs, from SSCAN cursor ARGV[1] of the set of
// unfinished ones (ARGV[5] 'set'), or at the jobs ARGV[6...] whose records a
// scan of the keys found (ARGV[5] 'records': the set itself may be gone,
// deleted or evicted with the queue); the next cursor is returned. A queued
// job without its entry is queued again, and so is a running one without
// it whose worker has not renewed its lease for ARGV[2] ms (its worker died:
// nothing else hands it out again). Jobs no longer unfinished leave the
// set, and unfinished ones found by their records join it; the set's own
// marks are left as they are.
const char *kSweep = NOW_MS R"(
local ids, cursor = {}, '0'
if ARGV[5] == 'set' then
  local r = redis.call('SSCAN', KEYS[1], ARGV[1], 'COUNT', 100)
  cursor = r[1]
  for _, id in ipairs(r[2]) do
    if string.sub(id, 1, 1) ~= ')" OPEN_MARK_PREFIX R"(' then ids[#ids + 1] = id end
  end
else
  for i = 6, #ARGV do ids[#ids + 1] = ARGV[i] end
end
for _, id in ipairs(ids) do
  local key = ARGV[4] .. id
  local f = redis.call('HMGET', key, 'state', 'gen', 'entry', 'seen')
  local s, g, e = f[1], f[2], f[3]
  if s ~= '0' and s ~= '1' then
    redis.call('SREM', KEYS[1], id)
  else
    if ARGV[5] ~= 'set' then redis.call('SADD', KEYS[1], id) end
    if not (e and #redis.call('XRANGE', KEYS[2], e, e) > 0) and
        (s == '0' or now - (tonumber(f[4] or '0') or 0) > tonumber(ARGV[2])) then
      redis.pcall('XGROUP', 'CREATE', KEYS[2], ARGV[3], '0', 'MKSTREAM')
      local ne = redis.call('XADD', KEYS[2], '*', 'id', id, 'gen', g or '0')
      redis.call('HSET', key, 'state', 0, 'worker', '', 'entry', ne)
    end
  end
end
return cursor)";

// The end of a worker's pass over the job records: when the set kept the
// worker's mark ARGV[1] all along (it was not lost meanwhile), or another
// pass made since it was lost has ended, the set is marked whole (ARGV[2]):
// 1; else 0, and a pass is needed again.
const char *kPassEnd = R"(
local kept = redis.call('SREM', KEYS[1], ARGV[1]) == 1
if kept or redis.call('SISMEMBER', KEYS[1], ARGV[2]) == 1 then
  redis.call('SADD', KEYS[1], ARGV[2])
  return 1
end
return 0)";

struct Url {
    std::string host, user, password;
    bool login = false;  // a user name or password was given
    int port = 6379;
    int db = 0;
    int timeout_ms = kDefaultTimeoutMs;
    bool ok = false;
    // Of a URL that does not parse: what is wrong with the part that failed
    // (never its text), and whether a character of a login may have cut it
    // short ('/', '%' or '?' in a user name or password).
    const char *bad = nullptr;
    bool login_cut = false;
};

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool percent_decode(const std::string &in, std::string &out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() + 0 || hexval(in[i + 1]) < 0 || hexval(in[i + 2]) < 0) return false;
        out += (char) (hexval(in[i + 1]) * 16 + hexval(in[i + 2]));
        i += 2;
    }
    return true;
}

bool all_digits(const std::string &s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A host name or an IPv4 address: letters, digits, '-', '.' and '_' only
// (never a ':', '@' or blank, which a mistyped login would leave there).
bool plain_host(const std::string &h) {
    if (h.empty()) return false;
    for (char c : h)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_'))
            return false;
    return true;
}

bool ipv6_host(const std::string &h) {
    if (h.empty()) return false;
    for (char c : h)
        if (!(hexval(c) >= 0 || c == ':' || c == '.')) return false;
    return true;
}

// "timeout=SECONDS" (a positive number, at most an hour) as milliseconds.
bool parse_timeout(const std::string &query, int &ms) {
    if (query.empty()) return true;
    size_t at = 0;
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(at, end - at);
        at = end + 1;
        if (item.compare(0, 8, "timeout=") != 0) return false;
        std::string v = item.substr(8);
        char *stop = nullptr;
        double s = v.empty() ? 0 : std::strtod(v.c_str(), &stop);
        if (v.empty() || *stop || !(s > 0) || s > 3600) return false;
        ms = std::max(1, (int) (s * 1000 + 0.5));
    }
    return true;
}

// redis://[[user]:password@]host[:port][/db][?timeout=SECONDS]; the host
// must be a plain name or address, so that a login missing its '@' is
// refused rather than taken for a host name.
Url parse_url(const std::string &url) {
    Url u;
    // The part that failed, and whether it holds an '@': the rest of a login
    // that one of its characters ended early.
    auto refuse = [&u](const char *why, const std::string &part) {
        u.bad = why;
        u.login_cut = part.find('@') != std::string::npos;
        return u;
    };
    const std::string scheme = "redis://";
    if (url.compare(0, scheme.size(), scheme) != 0) return u;
    std::string rest = url.substr(scheme.size());
    size_t q = rest.find('?');
    if (q != std::string::npos) {
        std::string query = rest.substr(q + 1);
        if (!parse_timeout(query, u.timeout_ms))
            return refuse("the part after '?' must be timeout=SECONDS, a number of seconds above 0 and at most 3600",
                          query);
        rest = rest.substr(0, q);
    }
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos) {
        std::string db = rest.substr(slash + 1);
        if (!db.empty()) {
            if (!all_digits(db)) return refuse("the database after '/' must be a number", db);
            u.db = std::atoi(db.c_str());
        }
    }
    size_t at = authority.rfind('@');
    std::string hostport = authority;
    if (at != std::string::npos) {
        std::string auth = authority.substr(0, at);
        hostport = authority.substr(at + 1);
        // "user@", "user:password@" or ":password@"; "user:@" is a user
        // without a password.
        size_t colon = auth.find(':');
        std::string user = auth.substr(0, colon);
        std::string pass = colon == std::string::npos ? "" : auth.substr(colon + 1);
        if (!percent_decode(user, u.user) || !percent_decode(pass, u.password)) {
            u.login_cut = true;
            return u;
        }
        u.login = !u.user.empty() || !u.password.empty();
    }
    const char *bad_host = "the host must be a name or an address";
    const char *bad_port = "the port must be a number from 1 to 65535";
    if (!hostport.empty() && hostport[0] == '[') {
        size_t close = hostport.find(']');
        if (close == std::string::npos) return refuse(bad_host, hostport);
        u.host = hostport.substr(1, close - 1);
        if (!ipv6_host(u.host)) return refuse(bad_host, hostport);
        std::string tail = hostport.substr(close + 1);
        if (!tail.empty()) {
            if (tail[0] != ':' || !all_digits(tail.substr(1))) return refuse(bad_port, tail);
            u.port = std::atoi(tail.c_str() + 1);
        }
    } else {
        size_t colon = hostport.find(':');
        u.host = hostport.substr(0, colon);
        if (!plain_host(u.host)) return refuse(bad_host, hostport);
        if (colon != std::string::npos) {
            // Text after a ':' in a URL without '@' may be a password whose
            // login lacks its '@'.
            if (!all_digits(hostport.substr(colon + 1)))
                return refuse(at == std::string::npos ? "the port must be a number from 1 to 65535 (a login before "
                                                        "the host ends with '@')"
                                                      : bad_port,
                              hostport);
            u.port = std::atoi(hostport.c_str() + colon + 1);
        }
    }
    if (u.port <= 0 || u.port >= 65536) return refuse(bad_port, hostport);
    u.ok = true;
    return u;
}

// What a URL that does not parse may have got wrong, from what can be
// told without showing it: another scheme, a login with characters that
// end its part of the URL, or the part that failed.
std::string url_hint(const std::string &url) {
    if (url.compare(0, 9, "rediss://") == 0) return ": TLS connections (rediss://) are not supported";
    for (const char *socket : {"unix://", "redis+unix://"})
        if (url.compare(0, std::strlen(socket), socket) == 0)
            return ": Unix sockets are not supported; name the server's host and port";
    Url u = parse_url(url);
    if (u.login_cut) return "; a '/', '%' or '?' in a user name or password is written percent-encoded (%2F, %25, %3F)";
    if (u.bad) return std::string("; ") + u.bad;
    return "";
}

timeval timeval_of(long long ms) { return timeval{(time_t) (ms / 1000), (suseconds_t) (ms % 1000 * 1000)}; }

class Reply {
public:
    explicit Reply(void *r = nullptr) : r_(static_cast<redisReply *>(r)) {}
    ~Reply() {
        if (r_) freeReplyObject(r_);
    }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    redisReply *operator->() const { return r_; }
    redisReply *get() const { return r_; }
    explicit operator bool() const { return r_ != nullptr; }

private:
    redisReply *r_;
};

// A stored number: an integer reply, or a text that is a whole decimal
// number of 64 bits.
bool int_of(const redisReply *r, long long &v) {
    if (r && r->type == REDIS_REPLY_INTEGER) {
        v = r->integer;
        return true;
    }
    if (!r || r->type != REDIS_REPLY_STRING || r->len == 0 || r->len > 20) return false;
    std::string t(r->str, r->len);
    char *stop = nullptr;
    errno = 0;
    v = std::strtoll(t.c_str(), &stop, 10);
    return errno == 0 && *stop == '\0' && (std::isdigit((unsigned char) t[0]) || t[0] == '-');
}

std::string str_of(const redisReply *r) {
    if (!r || (r->type != REDIS_REPLY_STRING && r->type != REDIS_REPLY_STATUS && r->type != REDIS_REPLY_ERROR))
        return "";
    return std::string(r->str, r->len);
}

class RedisStore : public BatchStore {
public:
    ~RedisStore() override {
        if (c_) redisFree(c_);
    }

    int open(const std::string &url, std::string &err) {
        Url u = parse_url(url);
        where_ = redis_url_for_log(url);
        if (!u.ok) {
            err = "Invalid batch manager URL '" + where_ +
                  "' (expected redis://[[user]:password@]host[:port][/db][?timeout=SECONDS])" + url_hint(url);
            return ZTR_ERROR_INVALID_ARGUMENT;
        }
        timeout_ms_ = u.timeout_ms;
        c_ = redisConnectWithTimeout(u.host.c_str(), u.port, timeval_of(timeout_ms_));
        if (!c_ || c_->err) return io_error(err);
        redisSetTimeout(c_, timeval_of(timeout_ms_));
        if (u.login) {
            // A user without a password logs in as well (a server's user
            // may need none).
            std::vector<std::string> args{"AUTH"};
            if (!u.user.empty()) args.push_back(u.user);
            args.push_back(u.password);
            Reply r(command(args));
            if (!r) return io_error(err);
            if (r->type == REDIS_REPLY_ERROR) {
                err = "The batch manager " + where_ + " refused the login: " + str_of(r.get());
                return ZTR_ERROR_NETWORK;
            }
        }
        if (u.db != 0) {
            Reply r(command({"SELECT", std::to_string(u.db)}));
            if (!r) return io_error(err);
            if (r->type == REDIS_REPLY_ERROR) return server_error(r.get(), err);
        }
        Reply r(command({"XGROUP", "CREATE", kQueue, kGroup, "0", "MKSTREAM"}));
        if (!r) return io_error(err);
        if (r->type == REDIS_REPLY_ERROR && std::strncmp(r->str, "BUSYGROUP", 9) != 0)
            return server_error(r.get(), err);
        return 0;
    }

    std::string where() const override { return where_; }
    bool timed_out() const override { return timed_out_; }

    std::string caution() override {
        // A server that may evict any key drops jobs under memory pressure
        // (ours have no expiry, which the volatile policies alone evict). A
        // server that does not show its configuration is taken as it is.
        Reply r(command({"CONFIG", "GET", "maxmemory-policy"}));
        if (!r || r->type != REDIS_REPLY_ARRAY || r->elements != 2) return "";
        std::string policy = str_of(r->element[1]);
        if (policy.compare(0, 7, "allkeys") != 0) return "";
        return "the batch manager " + where_ + " evicts keys when its memory is full (maxmemory-policy " + policy +
               "): jobs and their results may be lost then; set maxmemory-policy to noeviction";
    }

    int submit(const std::string &id, const std::string &model, const std::string &params, std::string &err) override {
        long long v = 0;
        if (int rc = script(kSubmit, {job_key(id), kQueue, kOpen}, {id, model, params}, v, err)) return rc;
        if (v == 0) return fail(ZTR_ERROR_DUPLICATES, "Batch id clash", err);
        return 0;
    }

    int info(const std::string &id, JobInfo &out, std::string &err) override {
        Reply r(command({"HMGET", job_key(id), "state", "errorcode", "errormsg"}));
        if (int rc = check(r, REDIS_REPLY_ARRAY, err)) return rc;
        if (r->elements != 3 || r->element[0]->type == REDIS_REPLY_NIL) return not_found(id, err);
        long long state = 0, code = 0;
        // A missing error code is none.
        bool code_ok = r->element[1]->type == REDIS_REPLY_NIL || int_of(r->element[1], code);
        out.damaged = !int_of(r->element[0], state) || !code_ok || state < INT_MIN || state > INT_MAX ||
                      code < INT_MIN || code > INT_MAX;
        out.state = out.damaged ? JOB_FAILED : (int) state;
        out.errorcode = out.damaged ? 0 : (int) code;
        out.errormsg = str_of(r->element[2]);
        check_job_info(id, out);
        if (out.state == JOB_DISCARDED) return discarded(id, err);
        return 0;
    }

    int abort(const std::string &id, std::string &err) override {
        return action(kAbort, id, "is not in progress and cannot be aborted", err);
    }
    int retry(const std::string &id, std::string &err) override {
        return action(kRetry, id, "is neither aborted nor failed and cannot be retried", err);
    }
    int discard(const std::string &id, std::string &err) override { return action(kDiscard, id, "", err); }

    int solution(const std::string &id, std::string &json, std::string &err) override {
        Reply r(command({"HMGET", job_key(id), "state", "solution"}));
        if (int rc = check(r, REDIS_REPLY_ARRAY, err)) return rc;
        if (r->elements != 2 || r->element[0]->type == REDIS_REPLY_NIL) return not_found(id, err);
        int state = std::atoi(str_of(r->element[0]).c_str());
        if (state == JOB_DISCARDED) return discarded(id, err);
        if (state != JOB_COMPLETED)
            return fail(ZTR_ERROR_BATCH_NOT_READY, "Batch " + id + " has no solution (not completed)", err);
        json = str_of(r->element[1]);
        if (!valid_utf8(json))
            return fail(ZTR_ERROR_FILE_READ, damaged_text(id, "a solution that is not UTF-8 text"), err);
        return 0;
    }

    int claim(const std::string &worker, int lease_ms, int wait_ms, JobClaim &c, bool &got, std::string &err) override {
        got = false;
        long long until = now_ms() + wait_ms;
        for (;;) {
            // Jobs whose worker stopped renewing the lease, looked for about
            // once a second (they wait out a lease of seconds anyway), not
            // before every job.
            if (now_ms() >= next_autoclaim_) {
                std::string cursor = "0-0";
                do {
                    Reply r(command(
                        {"XAUTOCLAIM", kQueue, kGroup, worker, std::to_string(lease_ms), cursor, "COUNT", "1"}));
                    if (int rc = check(r, REDIS_REPLY_ARRAY, err)) return rc;
                    if (r->elements < 2) break;
                    cursor = str_of(r->element[0]);
                    if (int rc = take_entries(r->element[1], worker, c, got, err)) return rc;
                    if (got) return 0;
                } while (cursor != "0-0" && !cursor.empty());
                next_autoclaim_ = now_ms() + kAutoclaimMs;
            }
            if (now_ms() >= next_sweep_) {
                // Jobs whose queue entry vanished, a part of them at a time.
                Reply r(run_script(kSweep, {kOpen, kQueue},
                                   {sweep_cursor_, std::to_string(lease_ms), kGroup, kJobPrefix, "set"}));
                if (r && r->type == REDIS_REPLY_STRING) sweep_cursor_ = str_of(r.get());
                else if (int rc = check(r, REDIS_REPLY_STRING, err)) return rc;
                next_sweep_ = now_ms() + (sweep_cursor_ == "0" ? kSweepMs : kAutoclaimMs);
            }
            if (now_ms() >= next_record_sweep_)
                if (int rc = sweep_records(worker, lease_ms, err)) return rc;
            long long left = until - now_ms();
            std::vector<std::string> args{"XREADGROUP", "GROUP", kGroup, worker, "COUNT", "1"};
            if (left > 0) {
                args.push_back("BLOCK");
                args.push_back(std::to_string(std::min<long long>(left, kLongestBlockMs)));
            }
            args.insert(args.end(), {"STREAMS", kQueue, ">"});
            // The server answers a blocking read when the block ends: the
            // reply may take that much longer.
            if (left > 0) redisSetTimeout(c_, timeval_of(timeout_ms_ + kLongestBlockMs));
            Reply r(command(args));
            if (left > 0 && c_) redisSetTimeout(c_, timeval_of(timeout_ms_));
            if (!r) return io_error(err);
            if (r->type == REDIS_REPLY_ERROR) return server_error(r.get(), err);
            if (r->type == REDIS_REPLY_ARRAY && r->elements == 1 && r->element[0]->type == REDIS_REPLY_ARRAY &&
                r->element[0]->elements == 2) {
                if (int rc = take_entries(r->element[0]->element[1], worker, c, got, err)) return rc;
                if (got) return 0;
                continue;  // a settled entry: look again at once
            }
            if (now_ms() >= until) return 0;
        }
    }

    int renew(const JobClaim &c, const std::string &worker, int lease_ms, int &state, std::string &err) override {
        (void) lease_ms;  // the lease is the claimers' idle time
        long long v = 0;
        if (int rc = script(kRenew, {job_key(c.id), kQueue}, {c.entry, std::to_string(c.gen), worker, kGroup}, v, err))
            return rc;
        if (v == -1) return not_found(c.id, err);
        state = v == 1 ? JOB_RUNNING : v == 0 ? JOB_QUEUED : (int) v;
        return 0;
    }

    int finish(const JobClaim &c, int state, int errorcode, const std::string &errormsg, const std::string &json,
               bool &won, std::string &err) override {
        long long v = 0;
        int rc = script(kFinish, {job_key(c.id), kQueue, kOpen},
                        {c.entry, std::to_string(c.gen), kGroup, std::to_string(state), std::to_string(errorcode),
                         errormsg, json, c.id},
                        v, err);
        won = v == 1;
        return rc;
    }

    int release(const JobClaim &c, const std::string &worker, std::string &err) override {
        long long v = 0;
        return script(kRelease, {job_key(c.id), kQueue}, {c.entry, std::to_string(c.gen), worker, kGroup, c.id}, v,
                      err);
    }

private:
    redisContext *c_ = nullptr;
    std::string where_;
    std::map<const char *, std::string> digests_;  // of the scripts loaded on this connection
    long long next_autoclaim_ = 0;  // when claim() looks again for jobs of dead workers
    long long next_sweep_ = 0;  // when claim() looks again for jobs without a queue entry
    std::string sweep_cursor_ = "0";
    long long next_record_sweep_ = 0;  // when claim() looks again at the job records themselves
    std::string record_cursor_ = "0";
    bool records_pass_ = false;  // a pass over the job records is under way
    int timeout_ms_ = kDefaultTimeoutMs;  // of a connection and of a reply
    bool timed_out_ = false;

    void *command(const std::vector<std::string> &args) {
        if (!c_ || c_->err) return nullptr;
        std::vector<const char *> argv;
        std::vector<size_t> lens;
        for (const auto &a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        return redisCommandArgv(c_, (int) argv.size(), argv.data(), lens.data());
    }

    int fail(int code, const std::string &text, std::string &err) {
        err = text;
        return code;
    }
    int io_error(std::string &err) {
        std::string why = c_ && c_->err ? c_->errstr : "no connection";
        if (c_ && c_->err && is_timeout(c_->err, c_->errstr)) {
            timed_out_ = true;
            why = "timed out (no answer within " + seconds(timeout_ms_) + " s)";
        }
        return fail(ZTR_ERROR_NETWORK, "Unable to reach the batch manager " + where_ + ": " + why, err);
    }
    static bool is_timeout(int code, const char *text) {
#ifdef REDIS_ERR_TIMEOUT
        if (code == REDIS_ERR_TIMEOUT) return true;
#endif
        return code == REDIS_ERR_IO &&
               (std::strcmp(text, std::strerror(EAGAIN)) == 0 || std::strcmp(text, std::strerror(ETIMEDOUT)) == 0 ||
                std::strstr(text, "timed out") != nullptr);
    }
    static std::string seconds(int ms) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", ms / 1000.0);
        return buf;
    }
    int server_error(const redisReply *r, std::string &err) {
        return fail(ZTR_ERROR_NETWORK, "The batch manager " + where_ + " refused a request: " + str_of(r), err);
    }
    int check(const Reply &r, int type, std::string &err) {
        if (!r) return io_error(err);
        if (r->type == REDIS_REPLY_ERROR) return server_error(r.get(), err);
        if (r->type != type) return fail(ZTR_ERROR_NETWORK, "Unexpected reply from the batch manager " + where_, err);
        return 0;
    }
    int not_found(const std::string &id, std::string &err) {
        return fail(ZTR_ERROR_INVALID_BATCH_ID, "Batch " + id + " not found", err);
    }
    int discarded(const std::string &id, std::string &err) {
        return fail(ZTR_ERROR_DATA_NOT_AVAILABLE, "Batch " + id + " has been discarded", err);
    }

    int script(const char *body, const std::vector<std::string> &keys, const std::vector<std::string> &args,
               long long &v, std::string &err) {
        Reply r(run_script(body, keys, args));
        if (int rc = check(r, REDIS_REPLY_INTEGER, err)) return rc;
        v = r->integer;
        return 0;
    }

    // Runs a script by its digest, loaded once per connection; a server that
    // lost it (restarted, flushed) gets it again.
    void *run_script(const char *body, const std::vector<std::string> &keys, const std::vector<std::string> &args) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string &sha = digests_[body];
            if (sha.empty()) {
                Reply r(command({"SCRIPT", "LOAD", body}));
                if (!r || r->type != REDIS_REPLY_STRING) break;
                sha = str_of(r.get());
            }
            std::vector<std::string> a{"EVALSHA", sha, std::to_string(keys.size())};
            a.insert(a.end(), keys.begin(), keys.end());
            a.insert(a.end(), args.begin(), args.end());
            void *reply = command(a);
            auto *rr = static_cast<redisReply *>(reply);
            if (!rr || rr->type != REDIS_REPLY_ERROR || std::strncmp(rr->str, "NOSCRIPT", 8) != 0) return reply;
            freeReplyObject(reply);
            sha.clear();
        }
        // As a last resort the script goes whole.
        std::vector<std::string> a{"EVAL", body, std::to_string(keys.size())};
        a.insert(a.end(), keys.begin(), keys.end());
        a.insert(a.end(), args.begin(), args.end());
        return command(a);
    }

    int action(const char *body, const std::string &id, const char *refusal, std::string &err) {
        long long v = 0;
        if (int rc = script(body, {job_key(id), kQueue, kOpen}, {id}, v, err)) return rc;
        if (v == -1) return not_found(id, err);
        if (v == -2) return discarded(id, err);
        if (v == 0) return fail(ZTR_ERROR_INVALID_ARGUMENT, "Batch " + id + " " + refusal, err);
        return 0;
    }

    // The same look as the sweep of the set of unfinished jobs, at the jobs
    // that a step of a scan of the server's keys finds: the set goes when
    // an operator deletes it or the server evicts it, and its jobs with it
    // unless they are found by what survives of them, their records. While
    // the set is marked whole there is nothing to look for, and the records
    // (of finished jobs, mostly) are left alone.
    int sweep_records(const std::string &worker, int lease_ms, std::string &err) {
        const std::string mark = kPassPrefix + worker;
        if (!records_pass_) {
            Reply w(command({"SISMEMBER", kOpen, kOpenWhole}));
            if (int rc = check(w, REDIS_REPLY_INTEGER, err)) return rc;
            if (w->integer == 1) {
                next_record_sweep_ = now_ms() + kSweepMs;
                return 0;
            }
            Reply a(command({"SADD", kOpen, mark}));
            if (int rc = check(a, REDIS_REPLY_INTEGER, err)) return rc;
            records_pass_ = true;
            record_cursor_ = "0";
        }
        Reply r(command({"SCAN", record_cursor_, "MATCH", std::string(kJobPrefix) + "*", "COUNT", "1000"}));
        if (int rc = check(r, REDIS_REPLY_ARRAY, err)) return rc;
        if (r->elements != 2 || r->element[1]->type != REDIS_REPLY_ARRAY)
            return fail(ZTR_ERROR_NETWORK, "Unexpected reply from the batch manager " + where_, err);
        std::string cursor = str_of(r->element[0]);
        std::vector<std::string> args{"0", std::to_string(lease_ms), kGroup, kJobPrefix, "records"};
        const size_t prefix = std::strlen(kJobPrefix);
        for (size_t i = 0; i < r->element[1]->elements; ++i) {
            std::string key = str_of(r->element[1]->element[i]);
            if (key.size() > prefix && well_formed_batch_id(key.c_str() + prefix)) args.push_back(key.substr(prefix));
        }
        if (args.size() > 5) {
            Reply s(run_script(kSweep, {kOpen, kQueue}, args));
            if (int rc = check(s, REDIS_REPLY_STRING, err)) return rc;
        }
        // A step looks at up to 1000 keys; the pass ends when the scan is
        // back at its start.
        record_cursor_ = cursor;
        bool last = cursor == "0" || cursor.empty();
        long long whole = 0;
        if (last) {
            // A set lost during the pass is looked at again by a new one.
            if (int rc = script(kPassEnd, {kOpen}, {mark, kOpenWhole}, whole, err)) return rc;
            records_pass_ = false;
            record_cursor_ = "0";
        }
        next_record_sweep_ = now_ms() + (whole == 1 ? kSweepMs : kAutoclaimMs);
        return 0;
    }

    // Takes the first current entry of a list of [entry id, [field, value,
    // ...]] pairs (settled entries are skipped; deleted ones are nil).
    int take_entries(const redisReply *list, const std::string &worker, JobClaim &c, bool &got, std::string &err) {
        if (!list || list->type != REDIS_REPLY_ARRAY) return 0;
        for (size_t i = 0; i < list->elements && !got; ++i) {
            const redisReply *e = list->element[i];
            if (e->type != REDIS_REPLY_ARRAY || e->elements != 2) continue;
            std::string entry = str_of(e->element[0]), id, gen;
            const redisReply *f = e->element[1];
            if (f->type == REDIS_REPLY_ARRAY)
                for (size_t k = 0; k + 1 < f->elements; k += 2) {
                    std::string name = str_of(f->element[k]);
                    if (name == "id") id = str_of(f->element[k + 1]);
                    else if (name == "gen") gen = str_of(f->element[k + 1]);
                }
            if (!well_formed_batch_id(id.c_str())) {
                // Not one of ours: settle it so that it is not handed out again.
                Reply r(command({"XACK", kQueue, kGroup, entry}));
                Reply d(command({"XDEL", kQueue, entry}));
                continue;
            }
            Reply r(run_script(
                kTake, {job_key(id), kQueue, kOpen},
                {entry, gen, worker, kGroup, std::to_string(kMaxDeliveries), std::to_string(ZTR_ERROR_INTERNAL),
                 delivery_limit_text(id), std::to_string(ZTR_ERROR_FILE_READ),
                 damaged_text(id, "a run number that is not a 64-bit number"), id}));
            if (!r) return io_error(err);
            if (r->type == REDIS_REPLY_ERROR) return server_error(r.get(), err);
            if (r->type != REDIS_REPLY_ARRAY || r->elements != 2) continue;  // settled
            c.id = id;
            c.gen = std::strtoll(gen.c_str(), nullptr, 10);  // checked by the script
            c.entry = entry;
            c.model = str_of(r->element[0]);
            c.params = str_of(r->element[1]);
            got = true;
        }
        return 0;
    }
};

}  // namespace

std::string redis_url_for_log(const std::string &url) {
    // Only what parses as a host and port is shown: the rest of a URL that
    // does not parse may hold a password.
    Url u = parse_url(url);
    if (!u.ok) return "redis://(not shown)";
    std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
    return "redis://" + host + ":" + std::to_string(u.port) + "/" + std::to_string(u.db);
}

int open_redis_store(const std::string &url, std::unique_ptr<BatchStore> &out, std::string &err) {
    auto s = std::make_unique<RedisStore>();
    if (int rc = s->open(url, err)) return rc;
    out = std::move(s);
    return 0;
}

}  // namespace ztr
