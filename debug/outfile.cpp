// Output files through a temporary file and a rename.
#include "outfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The mode a new file gets from the process's file-creation mask: mkstemp makes its file 0600.
static mode_t new_file_mode() {
    // The mask can only be read by setting another, so it is zeroed and put back at once. With a
    // mask of 022 the result is 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

static std::string why(const std::string &path, int err) {
    return "cannot write '" + path + "': " + strerror(err);
}

bool OutFileOpen(OutFile *o, const std::string &path, std::string *error) {
    *o = OutFile{};
    o->path = path;
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        o->err = errno;
        *error = why(path, o->err);
        return false;
    }
    // fdopen runs only once fchmod has succeeded. If either fails, no stream owns fd yet, so it is
    // closed directly here.
    if (fchmod(fd, new_file_mode()) != 0 || !(o->f = fdopen(fd, "wb"))) {
        // Kept before close and unlink, which may overwrite errno.
        o->err = errno;
        close(fd);
        unlink(tmp.c_str());
        *error = why(path, o->err);
        return false;
    }
    o->tmp = tmp;
    return true;
}

void OutFileFailed(OutFile *o) {
    if (!o->err) o->err = errno ? errno : EIO;
}

bool OutFileWrite(OutFile *o, const void *data, size_t n) {
    if (o->err || !o->f) return false;
    // Cleared so that a short write which sets no errno is recorded as EIO, not as some older
    // error.
    errno = 0;
    if (fwrite(data, 1, n, o->f) != n) OutFileFailed(o);
    return !o->err;
}

bool OutFileCommit(OutFile *o, std::string *error) {
    if (!o->f) {
        *error = why(o->path, EBADF);
        return false;
    }
    errno = 0;
    // fflush hands the stream's buffer to the system and fsync pushes it to the disk, both before
    // the rename, so that the name does not pass to a file still missing data.
    if (!o->err && (fflush(o->f) != 0 || fsync(fileno(o->f)) != 0)) OutFileFailed(o);
    errno = 0;
    if (fclose(o->f) != 0) OutFileFailed(o);
    o->f = nullptr;
    if (!o->err && rename(o->tmp.c_str(), o->path.c_str()) != 0) OutFileFailed(o);
    if (!o->err) return true;
    unlink(o->tmp.c_str());
    *error = why(o->path, o->err);
    return false;
}

void OutFileDiscard(OutFile *o) {
    if (!o->f) return;
    fclose(o->f);
    o->f = nullptr;
    unlink(o->tmp.c_str());
}

bool OutFileWriteAll(const std::string &path, const void *data, size_t n, std::string *error) {
    OutFile o;
    if (!OutFileOpen(&o, path, error)) return false;
    // The result can be ignored: a failure stays in o.err, and the commit then removes the
    // temporary file and reports it.
    OutFileWrite(&o, data, n);
    return OutFileCommit(&o, error);
}
