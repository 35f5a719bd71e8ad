// Batch handles and what the submitting and the working side of batch
// jobs share.
#pragma once

#include <cstdint>
#include <string>

#include "env/env.hpp"

namespace ztr {

// Whether a parameter of the submitting environment goes into a batch job:
// no credentials, and none that would make a worker write files or reach
// other services (batch_worker.cpp).
bool batch_param_passes(int id);

// A steady clock in milliseconds, and a sleep on it.
long long now_ms();
void sleep_ms(int ms);

// The file that announces this process as a local worker of a folder
// (batch_local.cpp).
class Announcement {
public:
    ~Announcement() { withdraw(); }
    int make(const std::string &folder, std::string &err);
    void withdraw();

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace ztr

// A handle on a batch job of the store named by the environment it was
// opened in.
struct ZTRbatch {
    std::uint32_t magic = 0;
    ZTRenv *env = nullptr;  // library-owned, freed with the handle
    std::string id;
    std::string manager, folder;  // the store (BatchManager, BatchFolder)
    // Attribute snapshot, refreshed by ZTRupdatebatch.
    int status = ZTR_BATCH_CREATED;
    int errorcode = 0;
    std::string errormsg;
    // The job was discarded (found so, or by this handle): its attributes
    // other than its id are no longer read.
    bool discarded = false;
};
