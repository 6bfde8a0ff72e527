// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "ruletask.h"

#include <vexa/rulesfile.h>

namespace {
// Builds one rule record from the request at construction and hands it to the rules file on
// execute(). The constructor checks the arguments first: only a passed check fills the record,
// otherwise the task is marked invalid and the record stays as default-built. Adding and updating
// pass the whole record on, while a removal passes only the name found under its own task key.
std::string toText(const QVariant &value)
{
    return value.toString().toUtf8().toStdString();
}
} // namespace

RuleTask::RuleTask(const QVariantMap &args, Utils::TaskId id)
    : AbstractTask(args, id)
{
    if (checkArguments()) {
        fillRule();
    } else {
        setInvalidValues();
    }
}

RuleTask::~RuleTask() = default;

QVariant RuleTask::argument(Utils::ParameterId id) const
{
    if (!Utils::isRuleParameter(id)) {
        return QVariant();
    }
    return arguments.value(Utils::argumentById(id));
}

void RuleTask::fillRule()
{
    using Id = Utils::ParameterId;

    rule.setName(toText(argument(Id::RuleName)));
    rule.setEnabled(argument(Id::Enabled).toBool());
    rule.setDescription(toText(argument(Id::Description)));
    // An absent key gives an empty list here, so the record simply gets no expressions.
    const QStringList expressions = argument(Id::Expressions).toStringList();
    for (const QString &expression : expressions) {
        // Appends to what the record holds, so fillRule() must run once per task: a second run
        // would turn two expressions into four.
        rule.expressions().push_back(expression.toUtf8().toStdString());
    }
}

void RuleTask::execute()
{
    runOperation([this] {
        switch (taskId) {
        case Utils::TaskId::AddRule:
            addRule();
            break;
        case Utils::TaskId::UpdateRule:
            updateRule();
            break;
        case Utils::TaskId::RemoveRule:
            removeRule();
            break;
        // The ids of device tasks end here and change nothing.
        default:
            break;
        }
    });
}

void RuleTask::addRule()
{
    VEXA::RulesFile::instance().add(rule);
}

void RuleTask::updateRule()
{
    // A rule is replaced under the name it carries: an update never renames it.
    VEXA::RulesFile::instance().update(rule.name(), rule);
}

void RuleTask::removeRule()
{
    // Unlike a device removal, a missing name is passed on as empty and the library decides.
    const QString name = arguments.value(Utils::taskById(Utils::TaskId::RemoveRule)).toString();
    VEXA::RulesFile::instance().remove(name.toUtf8().toStdString());
}
