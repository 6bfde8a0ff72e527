// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "utils.h"

#include <KLocalizedString>

#include <QLibrary>
#include <QTest>

// The column titles are translated when the library is loaded. Only a library loaded after
// the application exists can translate then, as the plug-in is; this test loads the table
// model library inside a small module the same way.
class TableModelTranslationTest : public QObject
{
    Q_OBJECT

    using TextsFunction = QStringList (*)();
    TextsFunction texts = nullptr;
    QLibrary library{QStringLiteral(DEVICERULES_TEXTS_MODULE)};

    const QStringList germanTitles{
        // devices
        QStringLiteral("Name"),
        QStringLiteral("Benutzer"),
        QStringLiteral("Gruppe"),
        QStringLiteral("Berechtigungen"),
        QStringLiteral("Aktiviert"),
        // rules
        QStringLiteral("Name"),
        QStringLiteral("Aktiviert"),
        // expressions
        QStringLiteral("Typ"),
        QStringLiteral("Schlüssel"),
        QStringLiteral("Operation"),
        QStringLiteral("Wert"),
        // categories
        QStringLiteral("Rang"),
        QStringLiteral("Name"),
        // audit
        QStringLiteral("Rang"),
        QStringLiteral("Schlüssel"),
        QStringLiteral("Ereignis"),
        QStringLiteral("Erfolg"),
        QStringLiteral("Fehlgeschlagen"),
    };

private Q_SLOTS:
    void initTestCase()
    {
        KLocalizedString::addDomainLocaleDir(Utils::TranslationDomain, QStringLiteral(DEVICERULES_LOCALE_DIR));
        KLocalizedString::setLanguages({QStringLiteral("de")});
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        texts = reinterpret_cast<TextsFunction>(library.resolve("devicerulesTableModelTexts"));
        QVERIFY(texts);
    }

    void germanAtLoad()
    {
        const QStringList expected
            = germanTitles + QStringList{QStringLiteral("Ja"), QStringLiteral("Nein"), QStringLiteral("Aktivieren"), QStringLiteral("Deaktivieren")};
        QCOMPARE(texts(), expected);
    }

    void titlesKeepTheLanguageOfTheLoad()
    {
        // Cell texts follow the current language; the titles were translated once.
        KLocalizedString::setLanguages({QStringLiteral("en_US")});
        const QStringList expected
            = germanTitles + QStringList{QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Enable"), QStringLiteral("Disable")};
        QCOMPARE(texts(), expected);
        KLocalizedString::setLanguages({QStringLiteral("de")});
    }
};

QTEST_MAIN(TableModelTranslationTest)

#include "tablemodeltranslationtest.moc"
