// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The rules files of the udev-cost benchmark (bench/udevcost.sh measures them):
//   udevcostfiles DIRECTORY DEVICES RULES
// writes into DIRECTORY, for the generated database of that size (bench/databasewriter.h):
//   ours-DEVICES.rules          what the renderer writes for it
//   hand-DEVICES.rules          what an administrator would write by hand for as many devices:
//                               one line each, vendor, product and serial, owner, group, mode
//   ours-DEVICES-parse.rules    each of both with every line skipped by one GOTO at the top,
//   hand-DEVICES-parse.rules    so that an event costs nothing and only the parse is left
// and prints for each file its rule lines, keys per line and bytes per line.

#include "databasewriter.h"

#include <udevrulesrenderer.h>

// The database's directory seam; an older tree that scripts/bench-udev builds has it under
// its former name.
#if __has_include(<vexa/databasedirectory_testing.h>)
#include <vexa/databasedirectory_testing.h>
#define DEVICERULES_SET_DATABASE_DIRECTORY VEXA::DatabaseDirectoryTesting::setDirectory
#else
#include <vexa/testing.h>
#define DEVICERULES_SET_DATABASE_DIRECTORY VEXA::Testing::setDatabaseDirectory
#endif
#include <vexa/devicesfile.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

// The same file, every line of it jumped over: udev still reads and stores each one.
std::string skippedWhole(const std::string &text)
{
    return "GOTO=\"udevcost_end\"\n" + text + "LABEL=\"udevcost_end\"\n";
}

void printShape(const std::string &name, const std::string &text)
{
    std::istringstream stream(text);
    std::string line;
    long lines = 0;
    long keys = 0;
    long bytes = 0;
    while (std::getline(stream, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ++lines;
        bytes += long(line.size()) + 1;
        keys += 1;
        for (size_t at = line.find(", "); at != std::string::npos; at = line.find(", ", at + 2)) {
            ++keys;
        }
    }
    std::printf(
        "SHAPE %s lines %ld keys/line %.1f bytes/line %.0f\n", name.c_str(), lines, lines ? double(keys) / lines : 0.0, lines ? double(bytes) / lines : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: udevcostfiles DIRECTORY DEVICES RULES\n");
        return 64;
    }
    const std::string directory = argv[1];
    const int devices = std::atoi(argv[2]);
    const int rules = std::atoi(argv[3]);
    QTemporaryDir database;
    if (!database.isValid() || !DatabaseWriter::write(database.path(), devices, rules)) {
        std::fprintf(stderr, "udevcostfiles: cannot write the database\n");
        return 1;
    }
    DEVICERULES_SET_DATABASE_DIRECTORY(database.path().toStdString());
    std::string ours;
    {
        const VEXA::LoadedItems ruleItems(VEXA::RulesFile::instance());
        const VEXA::LoadedItems deviceItems(VEXA::DevicesFile::instance());
        ours = VexaAdm::UdevRulesRenderer::render(true, deviceItems.items(), ruleItems.items()).rules;
    }

    // The same vendor, product and serial numbering as the database's devices.
    std::string hand = "# Written by hand: one line per device.\n";
    char line[256];
    for (int i = 0; i < devices; ++i) {
        std::snprintf(line,
            sizeof(line),
            "SUBSYSTEM==\"block\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", ATTRS{serial}==\"serial%d\", OWNER=\"root\", "
            "GROUP=\"disk\", MODE=\"0660\"\n",
            unsigned(i) & 0xffffu,
            unsigned(i * 31) & 0xffffu,
            i);
        hand += line;
    }

    const std::string size = std::to_string(devices);
    const std::string base = directory + "/";
    bool ok = true;
    for (const auto &[name, text] : {std::pair<std::string, const std::string &>{"ours-" + size, ours}, {"hand-" + size, hand}}) {
        ok = ok && writeText(base + name + ".rules", text) && writeText(base + name + "-parse.rules", skippedWhole(text));
        printShape(name, text);
    }
    if (!ok) {
        std::fprintf(stderr, "udevcostfiles: cannot write into %s\n", directory.c_str());
        return 1;
    }
    return 0;
}
