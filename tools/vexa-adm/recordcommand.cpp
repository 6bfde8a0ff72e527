// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "recordcommand.h"

#include "admcommand.h"
#include "recordjson.h"

#include <vexa/devicesfile.h>
#include <vexa/error.h>
#include <vexa/loadeditems.h>
#include <vexa/rulesfile.h>
#include <vexa/udevsyntax.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

namespace VexaAdm {

namespace {

using Json = RecordJson::Json;

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string quoted(const std::string &name)
{
    return "\"" + VEXA::UdevSyntax::printable(name) + "\"";
}

// What the options of "add" and "update" set; a field left unset keeps its value.
struct Options
{
    std::optional<std::string> name;
    std::optional<std::string> user;
    std::optional<std::string> group;
    std::optional<std::string> description;
    std::optional<int> mode;
    std::optional<bool> enabled;
    std::optional<std::list<std::string>> expressions;
    std::optional<std::list<std::string>> rules;
    std::optional<unsigned char> level;
    std::optional<unsigned long long> categories;
    std::optional<unsigned long long> successAudit;
    std::optional<unsigned long long> failureAudit;
    bool noCommit = false;
    bool json = false;
};

// Options of the form "--key value" or "--key=value"; allowed lists the keys of the command.
Options parseOptions(const std::vector<std::string> &words, size_t first, const std::vector<std::string> &allowed)
{
    Options options;
    bool noRules = false;
    for (size_t i = first; i < words.size(); ++i) {
        std::string key = words[i];
        std::optional<std::string> value;
        const size_t equals = key.find('=');
        if (key.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = key.substr(equals + 1);
            key.erase(equals);
        }
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            throw UsageError("unknown option or extra word \"" + words[i] + "\"");
        }
        static const std::vector<std::string> flags = {"--enable", "--disable", "--no-rules", "--no-commit", "--json"};
        const bool isFlag = std::find(flags.begin(), flags.end(), key) != flags.end();
        if (isFlag && value) {
            throw UsageError(key + " takes no value");
        }
        if (!isFlag && !value) {
            if (i + 1 >= words.size()) {
                throw UsageError(key + " needs a value");
            }
            value = words[++i];
        }
        const auto once = [&](bool isSet) {
            if (isSet) {
                throw UsageError(key + " is given twice");
            }
        };
        const auto bits = [&](unsigned int count) {
            unsigned long long mask = 0;
            if (!RecordJson::parseBits(*value, count, &mask)) {
                throw UsageError(key + " takes bit numbers from 0 to " + std::to_string(count - 1) + " separated by commas, or none: \"" + *value + "\"");
            }
            return mask;
        };
        if (key == "--name") {
            once(options.name.has_value());
            options.name = *value;
        } else if (key == "--user") {
            once(options.user.has_value());
            options.user = *value;
        } else if (key == "--group") {
            once(options.group.has_value());
            options.group = *value;
        } else if (key == "--description") {
            once(options.description.has_value());
            options.description = *value;
        } else if (key == "--mode") {
            once(options.mode.has_value());
            int mode = 0;
            if (!RecordJson::parseMode(*value, &mode)) {
                throw UsageError("--mode takes one to four octal digits, such as 0640: \"" + *value + "\"");
            }
            options.mode = mode;
        } else if (key == "--enable" || key == "--disable") {
            once(options.enabled.has_value());
            options.enabled = key == "--enable";
        } else if (key == "--expression") {
            if (!options.expressions) {
                options.expressions.emplace();
            }
            options.expressions->push_back(*value);
        } else if (key == "--rule") {
            if (noRules) {
                throw UsageError("--rule and --no-rules exclude each other");
            }
            if (!options.rules) {
                options.rules.emplace();
            }
            options.rules->push_back(*value);
        } else if (key == "--no-rules") {
            if (options.rules) {
                throw UsageError("--rule and --no-rules exclude each other");
            }
            noRules = true;
            options.rules.emplace();
        } else if (key == "--level") {
            once(options.level.has_value());
            if (value->empty() || value->size() > 3 || value->find_first_not_of("0123456789") != std::string::npos || std::stoul(*value) > 255) {
                throw UsageError("--level takes a number from 0 to 255: \"" + *value + "\"");
            }
            options.level = static_cast<unsigned char>(std::stoul(*value));
        } else if (key == "--categories") {
            once(options.categories.has_value());
            options.categories = bits(RecordJson::CategoryBits);
        } else if (key == "--success-audit") {
            once(options.successAudit.has_value());
            options.successAudit = bits(RecordJson::AuditBits);
        } else if (key == "--failure-audit") {
            once(options.failureAudit.has_value());
            options.failureAudit = bits(RecordJson::AuditBits);
        } else if (key == "--no-commit") {
            options.noCommit = true;
        } else if (key == "--json") {
            options.json = true;
        }
    }
    return options;
}

void applyOptions(const Options &options, VEXA::Item &record)
{
    if (options.name) {
        record.setName(*options.name);
    }
    if (options.description) {
        record.setDescription(*options.description);
    }
    if (options.enabled) {
        record.setEnabled(*options.enabled);
    }
    if (options.expressions) {
        record.expressions() = *options.expressions;
    }
}

void applyOptions(const Options &options, VEXA::Dev &device)
{
    applyOptions(options, static_cast<VEXA::Item &>(device));
    if (options.user) {
        device.setUser(*options.user);
    }
    if (options.group) {
        device.setGroup(*options.group);
    }
    if (options.mode) {
        device.setMode(*options.mode);
    }
    if (options.rules) {
        device.rules() = *options.rules;
    }
    if (options.level) {
        device.setLev(*options.level);
    }
    if (options.categories) {
        device.setCat(*options.categories);
    }
    if (options.successAudit) {
        device.setSuccAudit(static_cast<unsigned int>(*options.successAudit));
    }
    if (options.failureAudit) {
        device.setFailAudit(static_cast<unsigned int>(*options.failureAudit));
    }
}

// Pads every column but the last to its widest cell.
void printTable(const std::vector<std::vector<std::string>> &rows, std::ostream &out)
{
    std::vector<size_t> widths;
    for (const auto &row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line += std::string(widths[i] - row[i].size() + 2, ' ');
            }
        }
        out << line << '\n';
    }
}

std::string joined(const std::list<std::string> &texts, const char *separator)
{
    std::string text;
    for (const std::string &entry : texts) {
        text += (text.empty() ? "" : separator) + VEXA::UdevSyntax::printable(entry);
    }
    return text.empty() ? "-" : text;
}

void showRecord(const VEXA::Item &record, std::ostream &out)
{
    out << "name: " << VEXA::UdevSyntax::printable(record.name()) << '\n';
    out << "enabled: " << (record.isEnabled() ? "yes" : "no") << '\n';
    out << "description: " << VEXA::UdevSyntax::printable(record.description()) << '\n';
}

void show(const VEXA::Dev &device, std::ostream &out)
{
    showRecord(device, out);
    out << "user: " << VEXA::UdevSyntax::printable(device.user()) << '\n';
    out << "group: " << VEXA::UdevSyntax::printable(device.group()) << '\n';
    out << "mode: " << RecordJson::modeText(device.mode()) << '\n';
    for (const std::string &expression : device.expressions()) {
        out << "expression: " << VEXA::UdevSyntax::printable(expression) << '\n';
    }
    for (const std::string &rule : device.rules()) {
        out << "rule: " << VEXA::UdevSyntax::printable(rule) << '\n';
    }
    out << "level: " << static_cast<unsigned int>(device.lev()) << '\n';
    out << "categories: " << RecordJson::bitsText(device.cat()) << '\n';
    out << "success audit: " << RecordJson::bitsText(device.succAudit()) << '\n';
    out << "failure audit: " << RecordJson::bitsText(device.failAudit()) << '\n';
}

void show(const VEXA::Rule &rule, std::ostream &out)
{
    showRecord(rule, out);
    for (const std::string &expression : rule.expressions()) {
        out << "expression: " << VEXA::UdevSyntax::printable(expression) << '\n';
    }
}

void list(const std::map<std::string, VEXA::Dev *> &devices, std::ostream &out)
{
    std::vector<std::vector<std::string>> rows = {{"NAME", "ENABLED", "OWNER", "MODE", "RULES"}};
    for (const auto &entry : devices) {
        const VEXA::Dev &device = *entry.second;
        rows.push_back({VEXA::UdevSyntax::printable(device.name()),
            device.isEnabled() ? "yes" : "no",
            VEXA::UdevSyntax::printable(device.user() + ":" + device.group()),
            RecordJson::modeText(device.mode()),
            joined(device.rules(), ",")});
    }
    printTable(rows, out);
}

void list(const std::map<std::string, VEXA::Rule *> &rules, std::ostream &out)
{
    std::vector<std::vector<std::string>> rows = {{"NAME", "ENABLED", "EXPRESSIONS"}};
    for (const auto &entry : rules) {
        const VEXA::Rule &rule = *entry.second;
        rows.push_back({VEXA::UdevSyntax::printable(rule.name()), rule.isEnabled() ? "yes" : "no", joined(rule.expressions(), " ")});
    }
    printTable(rows, out);
}

Json toJson(const VEXA::Dev &device)
{
    return RecordJson::fromDevice(device);
}

Json toJson(const VEXA::Rule &rule)
{
    return RecordJson::fromRule(rule);
}

// The names of the devices that link the rule, quoted and joined, or empty.
std::string linkingDevices(const std::map<std::string, VEXA::Dev *> &devices, const std::string &rule)
{
    std::string names;
    for (const auto &entry : devices) {
        const auto &links = entry.second->rules();
        if (std::find(links.begin(), links.end(), rule) != links.end()) {
            names += (names.empty() ? "" : ", ") + quoted(entry.first);
        }
    }
    return names;
}

// One command on the records of File (DevicesFile or RulesFile), whose records are R.
template<typename File, typename R>
class Records
{
public:
    Records(const std::string &kind, bool privileged, std::ostream &out, std::ostream &err)
        : m_kind(kind)
        , m_privileged(privileged)
        , m_out(out)
        , m_err(err)
    {
    }

    int run(const std::vector<std::string> &args)
    {
        const std::string &verb = args[1];
        const bool isDevice = m_kind == "device";
        std::vector<std::string> allowed;
        if (verb == "list") {
            allowed = {"--json"};
        } else if (verb == "show") {
            allowed = {"--json"};
        } else if (verb == "remove") {
            allowed = {"--no-commit"};
        } else if (verb == "add" || verb == "update") {
            allowed = {"--description", "--enable", "--disable", "--expression", "--no-commit"};
            if (verb == "update") {
                allowed.push_back("--name");
            }
            if (isDevice) {
                allowed.insert(
                    allowed.end(), {"--user", "--group", "--mode", "--rule", "--no-rules", "--level", "--categories", "--success-audit", "--failure-audit"});
            }
        } else {
            throw UsageError("unknown command \"" + verb + "\"");
        }
        const bool named = verb != "list";
        if (named && args.size() < 3) {
            throw UsageError(verb + " needs the name of a " + m_kind);
        }
        const std::string name = named ? args[2] : std::string();
        const Options options = parseOptions(args, named ? 3 : 2, allowed);
        if (verb == "add") {
            if (isDevice && (!options.user || !options.group)) {
                throw UsageError("add needs --user and --group");
            }
            if (!options.expressions) {
                throw UsageError("add needs at least one --expression");
            }
        }

        const bool changes = verb == "add" || verb == "update" || verb == "remove";
        if (changes && !m_privileged) {
            m_err << "vexa-adm: " << m_kind << ' ' << verb << ": needs root; run it as root (for example with sudo)\n";
            return AdmCommand::NotPermitted;
        }

        // Both lists: a device's links are checked against the rules, a rule's removal
        // against the devices.
        std::unique_ptr<VEXA::LoadedItems<VEXA::RulesFile>> rules;
        std::unique_ptr<VEXA::LoadedItems<VEXA::DevicesFile>> devices;
        try {
            rules = std::make_unique<VEXA::LoadedItems<VEXA::RulesFile>>(VEXA::RulesFile::instance());
            devices = std::make_unique<VEXA::LoadedItems<VEXA::DevicesFile>>(VEXA::DevicesFile::instance());
        } catch (const std::exception &e) {
            m_err << "vexa-adm: cannot read the device database: " << e.what() << (changes ? "; nothing was changed\n" : "\n");
            return AdmCommand::ReadFailed;
        }
        int result = AdmCommand::Success;
        try {
            const auto &mine = own(devices->items(), rules->items());
            if (verb == "list") {
                if (options.json) {
                    Json array = Json::array();
                    for (const auto &entry : mine) {
                        array.push_back(toJson(*entry.second));
                    }
                    m_out << RecordJson::pretty(array);
                } else {
                    list(mine, m_out);
                }
                return AdmCommand::Success;
            }
            const auto found = mine.find(name);
            if (verb != "add" && found == mine.end()) {
                m_err << "vexa-adm: there is no " << m_kind << ' ' << quoted(name) << '\n';
                return AdmCommand::Refused;
            }
            if (verb == "show") {
                if (options.json) {
                    m_out << RecordJson::pretty(toJson(*found->second));
                } else {
                    show(*found->second, m_out);
                }
                return AdmCommand::Success;
            }
            result = change(verb, name, options, found == mine.end() ? nullptr : found->second, devices->items(), rules->items());
        } catch (const VEXA::Refusal &e) {
            m_err << "vexa-adm: " << e.what() << "; nothing was changed\n";
            return AdmCommand::Refused;
        } catch (const std::exception &e) {
            m_err << "vexa-adm: " << e.what() << '\n';
            return AdmCommand::WriteFailed;
        }
        if (result != AdmCommand::Success || options.noCommit) {
            return result;
        }
        return AdmCommand::commitLocked(m_out, m_err);
    }

private:
    static const std::map<std::string, R *> &own(const std::map<std::string, VEXA::Dev *> &devices, const std::map<std::string, VEXA::Rule *> &rules)
    {
        if constexpr (std::is_same_v<R, VEXA::Dev>) {
            (void)rules;
            return devices;
        } else {
            (void)devices;
            return rules;
        }
    }

    // add, update or remove; stored is the record of that name, if there is one.
    int change(const std::string &verb,
        const std::string &name,
        const Options &options,
        const R *stored,
        const std::map<std::string, VEXA::Dev *> &devices,
        const std::map<std::string, VEXA::Rule *> &rules)
    {
        File &file = File::instance();
        if constexpr (std::is_same_v<R, VEXA::Dev>) {
            // A link to a rule that is not there gives no line; the module offers only those
            // that are.
            if (options.rules) {
                for (const std::string &rule : *options.rules) {
                    if (!rules.count(rule)) {
                        m_err << "vexa-adm: device " << quoted(options.name.value_or(name)) << ": there is no rule " << quoted(rule) << " to link\n";
                        return AdmCommand::Refused;
                    }
                }
            }
        } else {
            // The module refuses to take away a rule that devices link, and so does this.
            const bool takesNameAway = verb == "remove" || (verb == "update" && options.name && *options.name != name);
            const std::string linking = takesNameAway ? linkingDevices(devices, name) : std::string();
            if (!linking.empty()) {
                m_err << "vexa-adm: rule " << quoted(name) << " is linked by the device" << (linking.find(',') != std::string::npos ? "s " : " ") << linking
                      << "; change their rules first\n";
                return AdmCommand::Refused;
            }
        }
        if (verb == "remove") {
            file.remove(name);
            m_out << m_kind << ' ' << quoted(name) << " removed\n";
            return AdmCommand::Success;
        }
        R record;
        if (stored) {
            record = *stored;
        } else {
            record.setName(name);
            // As a new record starts in the module: a device enabled with mode 0640, a rule
            // disabled.
            if constexpr (std::is_same_v<R, VEXA::Dev>) {
                record.setEnabled(true);
                record.setMode(0640);
            }
        }
        applyOptions(options, record);
        if (verb == "add") {
            file.add(record);
            m_out << m_kind << ' ' << quoted(name) << " added\n";
        } else {
            file.update(name, record);
            m_out << m_kind << ' ' << quoted(name) << (record.name() != name ? " renamed to " + quoted(record.name()) + " and" : std::string()) << " updated\n";
        }
        return AdmCommand::Success;
    }

    std::string m_kind;
    bool m_privileged;
    std::ostream &m_out;
    std::ostream &m_err;
};

} // namespace

std::string RecordCommand::usage(bool devices)
{
    if (devices) {
        return "usage: vexa-adm device list [--json] | show NAME [--json]\n"
               "       vexa-adm device add NAME --user USER --group GROUP --expression EXPR... [OPTION...]\n"
               "       vexa-adm device update NAME [--name NEW] [OPTION...]\n"
               "       vexa-adm device remove NAME [--no-commit]\n"
               "options: --user USER, --group GROUP, --mode OCTAL (0640 for a new device),\n"
               "  --description TEXT, --enable, --disable (a new device is enabled),\n"
               "  --expression EXPR (repeated; replaces all, such as KERNEL==sd* or ATTRS{idVendor}==0951),\n"
               "  --rule RULE (repeated, in order; replaces all), --no-rules,\n"
               "  --level N (0-255), --categories BITS, --success-audit BITS, --failure-audit BITS\n"
               "  (BITS: bit numbers separated by commas, or none), --no-commit (change the\n"
               "  database only; vexa-adm commit applies it later)\n"
               "Changes need root and end with a commit; list and show do not.\n";
    }
    return "usage: vexa-adm rule list [--json] | show NAME [--json]\n"
           "       vexa-adm rule add NAME --expression EXPR... [OPTION...]\n"
           "       vexa-adm rule update NAME [--name NEW] [OPTION...]\n"
           "       vexa-adm rule remove NAME [--no-commit]\n"
           "options: --description TEXT, --enable, --disable (a new rule is disabled),\n"
           "  --expression EXPR (repeated; replaces all), --no-commit (change the database only;\n"
           "  vexa-adm commit applies it later)\n"
           "A rule that devices link cannot be removed or renamed.\n"
           "Changes need root and end with a commit; list and show do not.\n";
}

int RecordCommand::run(const std::vector<std::string> &args, bool privileged, std::ostream &out, std::ostream &err)
{
    const bool devices = args[0] == "device";
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "help")) {
        out << usage(devices);
        return AdmCommand::Success;
    }
    try {
        if (args.size() < 2) {
            throw UsageError("a command is missing");
        }
        if (devices) {
            return Records<VEXA::DevicesFile, VEXA::Dev>("device", privileged, out, err).run(args);
        }
        return Records<VEXA::RulesFile, VEXA::Rule>("rule", privileged, out, err).run(args);
    } catch (const UsageError &e) {
        err << "vexa-adm: " << args[0] << ": " << e.what() << '\n' << usage(devices);
        return AdmCommand::Usage;
    }
}

} // namespace VexaAdm
