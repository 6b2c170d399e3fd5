// kestrix-headless: the cartridge's inspection around a run: the cycle profile (--profile,
// --profile-folded, --profile-idle) and the code coverage (--coverage, --listing,
// --coverage-min), started before the first instruction and written after the last.
#include <cstdio>
#include <string>

#include "coverage.h"
#include "headless_options.h"
#include "profile.h"

static int Verdict = StatusGoOn; // what the inspection says of the run, once it is over

void InspectionStart(const RunOptions &opt) {
    Verdict = StatusGoOn;
    ProfileIdleClear();
    for (uint16_t addr : opt.profileIdle)
        ProfileIdleAdd(addr);
    if (!opt.profile.empty() || !opt.profileFolded.empty()) ProfileStart();
    if (!opt.coverage.empty() || opt.coverageMin >= 0) CoverageStart();
}

// Writes one output; false (said on standard error) when it could not be written.
static bool written(bool ok, const std::string &error) {
    if (!ok) fprintf(stderr, "%s: %s\n", Prog, error.c_str());
    return ok;
}

// --coverage-min: the share of the cartridge's code that ran, against the one asked for.
static void check_coverage(double min) {
    CoverageSummary s = CoverageSummarize();
    if (s.percent >= min) return;
    fprintf(stderr,
            "%s: %u of the cartridge's %u instruction %s ran (%.1f%%), fewer than the %g%% "
            "--coverage-min asks for\n",
            Prog, s.hit, s.found, s.lines ? "lines" : "addresses", s.percent, min);
    Verdict = StatusCoverage;
}

bool InspectionFinish(const RunOptions &opt) {
    std::string error;
    bool ok = true;
    if (!opt.profile.empty()) ok &= written(ProfileWriteCsv(opt.profile.c_str(), &error), error);
    if (!opt.profileFolded.empty())
        ok &= written(ProfileWriteFolded(opt.profileFolded.c_str(), &error), error);
    ProfileStop();
    if (!opt.coverage.empty()) {
        const char *file = opt.coverage.c_str();
        ok &= written(CoverageHasListing() ? CoverageWriteLcov(file, &error)
                                           : CoverageWriteCsv(file, &error),
                      error);
    }
    if (opt.coverageMin >= 0) check_coverage(opt.coverageMin);
    CoverageStop();
    return ok;
}

int InspectionVerdict() { return Verdict; }
