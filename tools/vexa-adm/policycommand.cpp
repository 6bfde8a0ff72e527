// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "policycommand.h"

#include "admcommand.h"
#include "devicecontrolstate.h"
#include "policycommand_p.h"
#include "policydocument.h"
#include "recordjson.h"

#include <filehelpers/filehelpers.h>

#include <vexa/databasetransaction.h>
#include <vexa/devicesfile.h>
#include <vexa/error.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>
#include <vexa/udevsyntax.h>

#include <map>
#include <memory>
#include <ostream>
#include <sstream>

namespace VexaAdm {

namespace {

using Json = RecordJson::Json;

// Far above any real policy, so that a wrong argument (a disk image, say) is not read whole.
constexpr size_t MaximumDocumentSize = 64 * 1024 * 1024;

struct Change
{
    std::string kind;
    std::string name;
};

// What applying the document changes, against the stored records and state.
struct Difference
{
    std::vector<Change> added;
    std::vector<Change> changed;
    std::vector<Change> removed;
    bool deviceControlChanges = false;
    bool unlistedChanges = false;

    bool empty() const
    {
        return added.empty() && changed.empty() && removed.empty() && !deviceControlChanges && !unlistedChanges;
    }
};

template<typename R>
void compare(const char *kind, const std::map<std::string, R> &stored, const std::vector<R> &wanted, Difference &difference)
{
    std::map<std::string, const R *> byName;
    for (const R &record : wanted) {
        byName.emplace(record.name(), &record);
    }
    for (const auto &entry : byName) {
        const auto old = stored.find(entry.first);
        if (old == stored.end()) {
            difference.added.push_back({kind, entry.first});
        } else if (!RecordJson::same(old->second, *entry.second)) {
            difference.changed.push_back({kind, entry.first});
        }
    }
    for (const auto &entry : stored) {
        if (!byName.count(entry.first)) {
            difference.removed.push_back({kind, entry.first});
        }
    }
}

Difference differenceOf(const std::map<std::string, VEXA::Dev> &devices,
    const std::map<std::string, VEXA::Rule> &rules,
    bool deviceControl,
    UnlistedPolicy::Value unlisted,
    const PolicyDocument &policy)
{
    Difference difference;
    difference.unlistedChanges = policy.unlisted && *policy.unlisted != unlisted;
    compare("rule", rules, policy.rules, difference);
    compare("device", devices, policy.devices, difference);
    difference.deviceControlChanges = deviceControl != policy.deviceControl;
    return difference;
}

template<typename Items>
auto copies(const Items &items)
{
    std::map<std::string, std::remove_pointer_t<typename Items::mapped_type>> result;
    for (const auto &entry : items) {
        result.emplace(entry.first, *entry.second);
    }
    return result;
}

std::string described(const Change &change)
{
    return change.kind + " \"" + VEXA::UdevSyntax::printable(change.name) + "\"";
}

Json changeList(const std::vector<Change> &changes)
{
    Json list = Json::array();
    for (const Change &change : changes) {
        Json entry = Json::object();
        entry["kind"] = change.kind;
        entry["name"] = change.name;
        list.push_back(entry);
    }
    return list;
}

// The report of one apply, as text or as one JSON object.
class Report
{
public:
    Report(const std::string &document, bool dryRun, bool json, std::ostream &out, std::ostream &err)
        : m_document(document)
        , m_dryRun(dryRun)
        , m_json(json)
        , m_out(out)
        , m_err(err)
    {
    }

    int refused(int code, const std::string &message)
    {
        m_err << "vexa-adm: " << message << '\n';
        if (m_json) {
            Json report = base(code == AdmCommand::NewerFormat ? "newer-format" : code == AdmCommand::Refused ? "refused" : "failed");
            report["error"] = message;
            m_out << RecordJson::pretty(report);
        }
        return code;
    }

    int unchanged(bool deviceControl)
    {
        if (m_json) {
            Json report = base("unchanged");
            report["device_control"] = deviceControl ? "enabled" : "disabled";
            m_out << RecordJson::pretty(report);
        } else {
            m_out << m_document << ": nothing differs; nothing was written or reloaded\n";
        }
        return AdmCommand::Unchanged;
    }

    // commitCode: what the commit exited with, none for a dry run.
    int changed(const Difference &difference, bool deviceControl, std::optional<int> commitCode, const std::string &commitOutput)
    {
        const int code = commitCode.value_or(AdmCommand::Success);
        if (m_json) {
            Json report = base(m_dryRun ? "would-change" : "changed");
            report["added"] = changeList(difference.added);
            report["changed"] = changeList(difference.changed);
            report["removed"] = changeList(difference.removed);
            report["device_control"] = deviceControl ? "enabled" : "disabled";
            report["device_control_changed"] = difference.deviceControlChanges;
            report["unlisted_devices"] = m_unlisted ? Json(UnlistedPolicy::word(*m_unlisted)) : Json();
            report["unlisted_devices_changed"] = difference.unlistedChanges;
            report["commit_exit_code"] = commitCode ? Json(*commitCode) : Json();
            m_err << commitOutput;
            m_out << RecordJson::pretty(report);
            return code;
        }
        const char *added = m_dryRun ? "would be added" : "added";
        const char *changed = m_dryRun ? "would be changed" : "changed";
        const char *removed = m_dryRun ? "would be removed" : "removed";
        for (const Change &change : difference.added) {
            m_out << described(change) << ": " << added << '\n';
        }
        for (const Change &change : difference.changed) {
            m_out << described(change) << ": " << changed << '\n';
        }
        for (const Change &change : difference.removed) {
            m_out << described(change) << ": " << removed << '\n';
        }
        if (difference.deviceControlChanges) {
            m_out << "device control: " << (m_dryRun ? "would be switched " : "switched ") << (deviceControl ? "on" : "off") << '\n';
        }
        if (difference.unlistedChanges && m_unlisted) {
            m_out << "unlisted devices: " << (m_dryRun ? "would be switched to " : "switched to ") << UnlistedPolicy::word(*m_unlisted) << '\n';
        }
        m_out << commitOutput;
        m_out << m_document << (m_dryRun ? ": dry run, " : ": ") << difference.added.size() << ' ' << added << ", " << difference.changed.size() << ' '
              << changed << ", " << difference.removed.size() << ' ' << removed << (m_dryRun ? "; nothing was written\n" : "\n");
        return code;
    }

    void setUnlisted(const std::optional<UnlistedPolicy::Value> &unlisted)
    {
        m_unlisted = unlisted;
    }

private:
    Json base(const char *result) const
    {
        Json report = Json::object();
        report["result"] = result;
        report["document"] = m_document;
        report["dry_run"] = m_dryRun;
        return report;
    }

    std::string m_document;
    bool m_dryRun;
    bool m_json;
    std::optional<UnlistedPolicy::Value> m_unlisted;
    std::ostream &m_out;
    std::ostream &m_err;
};

int exportPolicy(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    PolicyDocument policy;
    try {
        policy.deviceControl = DeviceControlState::read();
        policy.unlisted = UnlistedPolicy::read();
        const VEXA::LoadedItems<VEXA::RulesFile> rules(VEXA::RulesFile::instance());
        const VEXA::LoadedItems<VEXA::DevicesFile> devices(VEXA::DevicesFile::instance());
        for (const auto &entry : rules.items()) {
            policy.rules.push_back(*entry.second);
        }
        for (const auto &entry : devices.items()) {
            policy.devices.push_back(*entry.second);
        }
    } catch (const std::exception &e) {
        err << "vexa-adm: export: " << e.what() << '\n';
        return AdmCommand::ReadFailed;
    }
    const std::string text = policy.toText();
    if (args.size() == 1) {
        out << text;
        return AdmCommand::Success;
    }
    try {
        FileHelpers::replaceFile(args[1], text, 0644);
    } catch (const std::exception &e) {
        err << "vexa-adm: export: " << e.what() << '\n';
        return AdmCommand::WriteFailed;
    }
    return AdmCommand::Success;
}

int apply(const std::string &file, bool dryRun, bool json, bool privileged, std::ostream &out, std::ostream &err)
{
    Report report(file, dryRun, json, out, err);
    if (!dryRun && !privileged) {
        err << "vexa-adm: apply: needs root; run it as root (for example with sudo), or try it with --dry-run\n";
        return AdmCommand::NotPermitted;
    }

    // Everything that can refuse the document is asked before anything is written.
    PolicyDocument policy;
    try {
        std::string text;
        if (!FileHelpers::readSmallFile(file, MaximumDocumentSize, &text)) {
            return report.refused(AdmCommand::Refused, file + ": no such file");
        }
        policy = PolicyDocument::fromText(text, file);
        VEXA::DatabaseTransaction::check(policy.devices, policy.rules);
    } catch (const PolicyDocument::Refused &e) {
        return report.refused(e.newerFormat() ? AdmCommand::NewerFormat : AdmCommand::Refused, e.what());
    } catch (const VEXA::Refusal &e) {
        // The library names its own file; the record is the document's.
        std::string message = e.what();
        const size_t record = message.find(": ");
        return report.refused(
            AdmCommand::Refused, file + ": " + (record == std::string::npos ? message : message.substr(record + 2)) + "; nothing was applied");
    } catch (const std::exception &e) {
        return report.refused(AdmCommand::Refused, e.what());
    }

    bool deviceControl = false;
    UnlistedPolicy::Value unlisted = UnlistedPolicy::Allow;
    report.setUnlisted(policy.unlisted);
    try {
        deviceControl = DeviceControlState::read();
        unlisted = UnlistedPolicy::read();
    } catch (const std::exception &e) {
        return report.refused(AdmCommand::ReadFailed, std::string(e.what()) + "; nothing was applied");
    }

    Difference difference;
    if (dryRun) {
        // Reads only, as any user may: no lock.
        try {
            const VEXA::LoadedItems<VEXA::RulesFile> rules(VEXA::RulesFile::instance());
            const VEXA::LoadedItems<VEXA::DevicesFile> devices(VEXA::DevicesFile::instance());
            difference = differenceOf(copies(devices.items()), copies(rules.items()), deviceControl, unlisted, policy);
        } catch (const std::exception &e) {
            return report.refused(AdmCommand::ReadFailed, std::string("cannot read the device database: ") + e.what());
        }
        return difference.empty() ? report.unchanged(policy.deviceControl) : report.changed(difference, policy.deviceControl, std::nullopt, std::string());
    }

    // Compared and written under the database's locks: a change the helper makes meanwhile
    // waits and lands after this one, or came before and is in what is compared.
    std::unique_ptr<VEXA::DatabaseTransaction> transaction;
    try {
        transaction = std::make_unique<VEXA::DatabaseTransaction>();
    } catch (const std::exception &e) {
        return report.refused(AdmCommand::ReadFailed, std::string("cannot read the device database: ") + e.what() + "; nothing was applied");
    }
    try {
        if (const std::function<void()> &hook = Internal::policyApplyAfterReadHook().get()) {
            hook();
        }
        difference = differenceOf(transaction->devices(), transaction->rules(), deviceControl, unlisted, policy);
        if (difference.empty()) {
            return report.unchanged(policy.deviceControl);
        }
        transaction->replace(policy.devices, policy.rules);
        // The commit reads the database again; other writers may go on meanwhile.
        transaction.reset();
    } catch (const VEXA::Refusal &e) {
        return report.refused(AdmCommand::Refused, std::string(e.what()) + "; nothing was applied");
    } catch (const std::exception &e) {
        return report.refused(AdmCommand::WriteFailed, e.what());
    }

    // What the commit says goes with the report; with --json standard output holds only that.
    std::ostringstream commitOutput;
    const int commitCode = AdmCommand::commitLocked(commitOutput,
        err,
        difference.deviceControlChanges ? std::optional<bool>(policy.deviceControl) : std::nullopt,
        difference.unlistedChanges ? policy.unlisted : std::nullopt);
    return report.changed(difference, policy.deviceControl, commitCode, commitOutput.str());
}

} // namespace

TestHook<std::function<void()>> &Internal::policyApplyAfterReadHook()
{
    static TestHook<std::function<void()>> hook;
    return hook;
}

int PolicyCommand::run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err)
{
    if (args[0] == "export") {
        if (args.size() > 2 || (args.size() == 2 && args[1].rfind('-', 0) == 0)) {
            err << AdmCommand::usage();
            return AdmCommand::Usage;
        }
        return exportPolicy(args, out, err);
    }
    std::string file;
    bool dryRun = false;
    bool json = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--dry-run" && !dryRun) {
            dryRun = true;
        } else if (args[i] == "--json" && !json) {
            json = true;
        } else if (file.empty() && !args[i].empty() && args[i].rfind('-', 0) != 0) {
            file = args[i];
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty()) {
        err << AdmCommand::usage();
        return AdmCommand::Usage;
    }
    return apply(file, dryRun, json, privileged, out, err);
}

} // namespace VexaAdm
