// Output files written whole or not at all: the bytes go to a temporary file beside the file
// (PATH.XXXXXX, so on the same file system), which takes the file's name only once every byte is
// written and flushed. A write that fails on the way (a full disk, a folder that is not there)
// leaves an existing file as it was and no partial one, and its message says why. The states,
// pictures, views, sound, traces and dumps of the companion programs are written this way.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

struct OutFile {
    std::string path; // the file's name, as given
    std::string tmp;  // the temporary file while it is open
    FILE *f = nullptr;
    int err = 0; // errno of the first failure, 0 while there is none
};

// Makes the temporary file and opens it for writing; false with *error ("cannot write 'PATH':
// why") and o->err when it cannot be made.
bool OutFileOpen(OutFile *o, const std::string &path, std::string *error);
// Writes n bytes; false once a write has failed (later writes do nothing).
bool OutFileWrite(OutFile *o, const void *data, size_t n);
// Notes a failure of a write made on o->f directly (fprintf, a library's own writes): errno,
// or EIO when the call left none.
void OutFileFailed(OutFile *o);
// Flushes and closes the temporary file and gives it the file's name; false with *error and
// o->err when any write failed or the rename did, and the temporary file is removed.
bool OutFileCommit(OutFile *o, std::string *error);
// Closes and removes the temporary file: the file is left as it was.
void OutFileDiscard(OutFile *o);

// The whole of data as the file at path.
bool OutFileWriteAll(const std::string &path, const void *data, size_t n, std::string *error);
