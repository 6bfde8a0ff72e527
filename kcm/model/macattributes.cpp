// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "macattributes.h"

#include "devicerules_kcm_model_debug.h"
#include "kauthrunner.h"
#include "protocol.h"
#include "utils.h"

#include <KAuth/Action>
#include <KLocalizedString>

#include <zelta/labeldb.h>

#include <QVariantMap>

#include <cerrno>
#include <cstring>

MacAttributes::MacAttributes(int macLevel, unsigned long long category)
    : m_macLevel(macLevel)
    , m_category(category)
{
}

int MacAttributes::macLevel() const
{
    return m_macLevel;
}

void MacAttributes::setMacLevel(int macLevel)
{
    m_macLevel = macLevel;
}

unsigned long long MacAttributes::category() const
{
    return m_category;
}

void MacAttributes::setCategory(const unsigned long long &category)
{
    m_category = category;
}

static QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

static QList<MacAttribute> placeholderList()
{
    return {MacAttribute{QString(), 0, false, false}};
}

QList<MacAttribute> MacAttributes::levels()
{
    QList<MacAttribute> result;
    zelta_levdb *db = openlevdb_r();
    int error = errno;
    if (db) {
        if (setlevent_r(db) >= 0) {
            while (zelta_levent *entry = getlevent_r(db)) {
                result.append(MacAttribute{QString::fromLocal8Bit(entry->name), entry->level, true, false});
                freelevent_r(entry);
            }
            endlevent_r(db);
            closelevdb_r(db);
            return result;
        }
        // Report why the positioning failed, not what the successful open left in errno.
        error = errno;
        closelevdb_r(db);
    }
    qCWarning(DEVICERULES_KCM_MODEL).noquote() << i18nd(
        Utils::TranslationDomain, "Unable to get information about privacy levels. Error: %1", errnoText(error));
    return placeholderList();
}

QList<MacAttribute> MacAttributes::categories()
{
    QList<MacAttribute> result;
    zelta_catdb *db = opencatdb_r();
    int error = errno;
    if (db) {
        if (setcatent_r(db) >= 0) {
            while (zelta_catent *entry = getcatent_r(db)) {
                // A zero mask names no category bit.
                if (entry->mask != 0) {
                    result.append(MacAttribute{QString::fromLocal8Bit(entry->name), toCategoryValue(entry->mask), true, false});
                }
                freecatent_r(entry);
            }
            endcatent_r(db);
            closecatdb_r(db);
            return result;
        }
        error = errno;
        closecatdb_r(db);
    }
    qCWarning(DEVICERULES_KCM_MODEL).noquote() << i18nd(Utils::TranslationDomain, "Unable to get category information. Error: %1", errnoText(error));
    return placeholderList();
}

int MacAttributes::toCategoryValue(unsigned long long mask)
{
    // The search below never stops for an empty mask: it has no bit to find.
    if (mask == 0) {
        return -1;
    }
    // Binary search for a set bit. It ends for every non-zero mask: it narrows onto the highest
    // set bit and probes it on the way, unless it meets a lower set bit first.
    int lo = 0;
    int hi = 64;
    for (;;) {
        const int mid = (lo + hi) / 2;
        if ((1ULL << mid) < mask) {
            lo = mid;
        } else {
            hi = mid;
        }
        if (mask & (1ULL << mid)) {
            return mid;
        }
    }
}

namespace {
MacAttributes::AnswerScope *outermostScope = nullptr;
} // namespace

MacAttributes::AnswerScope::AnswerScope()
    : m_outermost(outermostScope == nullptr)
{
    if (m_outermost) {
        outermostScope = this;
    }
}

MacAttributes::AnswerScope::~AnswerScope()
{
    if (m_outermost) {
        outermostScope = nullptr;
    }
}

bool MacAttributes::macIsEnabled()
{
    if (outermostScope && outermostScope->m_answer) {
        return *outermostScope->m_answer;
    }
    const bool enabled = askMacEnabled();
    if (outermostScope) {
        outermostScope->m_answer = enabled;
    }
    return enabled;
}

bool MacAttributes::askMacEnabled()
{
    KAuth::Action action = KAuthRunner::accessAction();
    action.addArgument(Protocol::MacCheckEnabled, QVariant());
    KAuthRunner::addLocaleArgs(action);

    const KAuthRunner::Result result = KAuthRunner::execute(action);
    if (result.errorCode != 0 || result.data.isEmpty()) {
        qCCritical(DEVICERULES_KCM_MODEL, "Error code %s, text: \"%s\"!", qPrintable(QString::number(result.errorCode)), qPrintable(result.errorText));
        return false;
    }
    return result.data.value(Protocol::Enabled).toBool();
}
