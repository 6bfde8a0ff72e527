// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// vexa-storage-check <user> <device>: asked by the polkit rule that polkitd runs for the
// storage daemon's actions; prints one line (StorageCheck::line). The rule refuses on
// anything but "allowed" and "uncontrolled", and on any exit code but 0.

#include "storagecheck.h"

#include <cstring>
#include <iostream>

namespace {

const char *const Usage = "usage: vexa-storage-check <user> <device>\n"
                          "Says whether the storage daemon may act on the block device for the user, as device\n"
                          "control in force says: uncontrolled, allowed, refused: <reason> or failed: <reason>.\n"
                          "Run by the polkit rule 10-vexa-dcc-storage.rules.\n"
                          "exit codes: 0 the answer was printed, 64 usage error\n";

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << Usage;
        return 0;
    }
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        std::cerr << Usage;
        return 64;
    }
    std::cout << VexaStorageCheck::StorageCheck::line(VexaStorageCheck::StorageCheck::check(argv[1], argv[2])) << '\n';
    return 0;
}
