// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "databasetransaction.h"

#include "recordtable.h"

namespace VEXA {

struct DatabaseTransaction::Private
{
    Internal::RecordTable<Rule> rulesTable;
    Internal::RecordTable<Dev> devicesTable;
    std::unique_ptr<Internal::JsonStore::Lock> rulesLock;
    std::unique_ptr<Internal::JsonStore::Lock> devicesLock;
    // As stored, and in the form a write would give them, to see what a replace changes.
    std::map<std::string, Rule> rules;
    std::map<std::string, Dev> devices;
    std::string rulesDocument;
    std::string devicesDocument;
};

namespace {

template<typename R>
std::map<std::string, R> copies(const typename Internal::RecordTable<R>::Records &records)
{
    std::map<std::string, R> result;
    for (const auto &entry : records) {
        result.emplace(entry.first, *entry.second);
    }
    return result;
}

} // namespace

DatabaseTransaction::DatabaseTransaction()
    : d(std::make_unique<Private>())
{
    d->rulesLock = d->rulesTable.lock();
    d->devicesLock = d->devicesTable.lock();
    const auto storedRules = d->rulesTable.stored();
    const auto storedDevices = d->devicesTable.stored();
    d->rules = copies<Rule>(storedRules);
    d->devices = copies<Dev>(storedDevices);
    d->rulesDocument = Internal::RecordTable<Rule>::document(storedRules);
    d->devicesDocument = Internal::RecordTable<Dev>::document(storedDevices);
}

DatabaseTransaction::~DatabaseTransaction() = default;

const std::map<std::string, Dev> &DatabaseTransaction::devices() const
{
    return d->devices;
}

const std::map<std::string, Rule> &DatabaseTransaction::rules() const
{
    return d->rules;
}

void DatabaseTransaction::replace(const std::vector<Dev> &devices, const std::vector<Rule> &rules)
{
    // Every record is checked before the first write.
    const std::string newRules = d->rulesTable.checkedDocument(rules);
    const std::string newDevices = d->devicesTable.checkedDocument(devices);
    const bool rulesChange = newRules != d->rulesDocument;
    if (rulesChange) {
        d->rulesTable.write(newRules);
    }
    if (newDevices != d->devicesDocument) {
        try {
            d->devicesTable.write(newDevices);
        } catch (const Error &error) {
            if (rulesChange) {
                try {
                    d->rulesTable.write(d->rulesDocument);
                } catch (const Error &restoreError) {
                    throw Error(std::string(error.what()) + "; the rules could not be put back either: " + restoreError.what());
                }
            }
            throw;
        }
    }
    d->rules.clear();
    for (const Rule &rule : rules) {
        d->rules.emplace(rule.name(), rule);
    }
    d->devices.clear();
    for (const Dev &device : devices) {
        d->devices.emplace(device.name(), device);
    }
    d->rulesDocument = newRules;
    d->devicesDocument = newDevices;
}

void DatabaseTransaction::check(const std::vector<Dev> &devices, const std::vector<Rule> &rules)
{
    Internal::RecordTable<Rule>().checkedDocument(rules);
    Internal::RecordTable<Dev>().checkedDocument(devices);
}

} // namespace VEXA
