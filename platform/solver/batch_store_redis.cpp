// The distributed job store on a Redis server.
#include "batch_store.hpp"
#include "ztr.h"

namespace ztr {

std::string redis_url_for_log(const std::string &url) { return url; }

int open_redis_store(const std::string &, std::unique_ptr<BatchStore> &, std::string &err) {
    err = "Redis batch managers are not supported yet";
    return ZTR_ERROR_NOT_SUPPORTED;
}

}  // namespace ztr
