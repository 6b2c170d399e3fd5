// kestrix-headless: the cartridge's inspection around a run: the cycle profile (--profile,
// --profile-folded, --profile-idle) and the code coverage (--coverage, --listing,
// --coverage-min) and the lint (--lint), started before the first instruction and written
// after the last.
#include <cstdio>
#include <string>

#include "coverage.h"
#include "headless_options.h"
#include "lint.h"
#include "profile.h"

static int Verdict = StatusGoOn; // what the inspection says of the run, once it is over
static std::string Cart;         // the cartridge file, for the lint's image checks
static int LintPrinter;          // the lint callback that prints each warning, while on

static void print_warning(const LintWarning &w, void *) {
    fprintf(stderr, "%s\n", LintFormat(w).c_str());
}

void InspectionLint() {
    if (!LintOn()) LintStart(Cart.c_str());
}

void InspectionStart(const RunOptions &opt) {
    Verdict = StatusGoOn;
    ProfileIdleClear();
    for (uint16_t addr : opt.profileIdle)
        ProfileIdleAdd(addr);
    if (!opt.profile.empty() || !opt.profileFolded.empty()) ProfileStart();
    if (!opt.coverage.empty() || opt.coverageMin >= 0) CoverageStart();
    Cart = opt.cart;
    if (opt.lint != RunOptions::LintOff) {
        LintPrinter = LintAddCallback(print_warning, nullptr);
        LintStart(Cart.c_str());
    }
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
    LintStop();
    if (opt.lint != RunOptions::LintOff) {
        fprintf(stderr, "lint: %u warnings\n", LintCount());
        if (opt.lint == RunOptions::LintFail && LintCount() && Verdict == StatusGoOn)
            Verdict = StatusLint;
    }
    LintRemoveCallback(LintPrinter);
    LintPrinter = 0;
    return ok;
}

int InspectionVerdict() { return Verdict; }
