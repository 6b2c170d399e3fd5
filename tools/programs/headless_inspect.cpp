// kestrix-headless: the cartridge's inspection around a run: the cycle profile (--profile,
// --profile-folded, --profile-idle), started before the first instruction and written after the
// last.
#include <cstdio>
#include <string>

#include "headless_options.h"
#include "profile.h"

void InspectionStart(const RunOptions &opt) {
    ProfileIdleClear();
    for (uint16_t addr : opt.profileIdle)
        ProfileIdleAdd(addr);
    if (!opt.profile.empty() || !opt.profileFolded.empty()) ProfileStart();
}

// Writes one output; false (said on standard error) when it could not be written.
static bool written(bool ok, const std::string &error) {
    if (!ok) fprintf(stderr, "%s: %s\n", Prog, error.c_str());
    return ok;
}

bool InspectionFinish(const RunOptions &opt) {
    std::string error;
    bool ok = true;
    if (!opt.profile.empty()) ok &= written(ProfileWriteCsv(opt.profile.c_str(), &error), error);
    if (!opt.profileFolded.empty())
        ok &= written(ProfileWriteFolded(opt.profileFolded.c_str(), &error), error);
    ProfileStop();
    return ok;
}
