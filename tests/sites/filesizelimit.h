#pragma once
// Makes the system refuse file writes past a size, as on a full disk, for as long as the object
// lives. The limit holds for root too.

#include <csignal>
#include <sys/resource.h>

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        FSet = ::getrlimit(RLIMIT_FSIZE, &FOld) == 0;
        if (!FSet)
            return;
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
        struct rlimit small = FOld;
        small.rlim_cur = bytes;
        FSet = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~TFileSizeLimit() {
        if (FSet)
            ::setrlimit(RLIMIT_FSIZE, &FOld);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    // False when the limit could not be set; the test cannot show a refusal then.
    bool Active() const { return FSet; }

private:
    struct rlimit FOld {};
    bool FSet = false;
};
