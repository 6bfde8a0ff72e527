// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// vexa-storage-check <user> <device>: asked by the polkit rule that polkitd runs for the
// storage daemon's actions; prints one line (StorageCheck::line) and exits 0 when it could
// say it, 64 on a usage error. The rule refuses on anything but "allowed" and "uncontrolled".

#include "storagecheck.h"

#include <iostream>

int main(int argc, char **argv)
{
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        std::cerr << "usage: vexa-storage-check <user> <device>\n";
        return 64;
    }
    std::cout << VexaStorageCheck::StorageCheck::line(VexaStorageCheck::StorageCheck::check(argv[1], argv[2])) << '\n';
    return std::cout.good() ? 0 : 74;
}
