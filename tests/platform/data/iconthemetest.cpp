// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <KIconLoader>
#include <KIconTheme>

#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *const OwnIcons[] = {"gmc-device", "gmc-rule", "gmc-category", "group-device", "mac-device", "audit-device", "device-rules"};

// Pixels that are not (nearly) transparent.
int paintedPixels(const QIcon &icon, int size)
{
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            painted += qAlpha(image.pixel(x, y)) > 64;
        }
    }
    return painted;
}

// Theme icon names the forms and sources of the module ask for.
QSet<QString> namesInSources()
{
    QSet<QString> names;
    const QRegularExpression pattern(QStringLiteral("theme=\"([^\"]+)\"|QIcon::fromTheme\\(QStringLiteral\\(\"([^\"]+)\"\\)"));
    for (const char *dir : {"kcm", "platform"}) {
        QDirIterator it(QStringLiteral(SOURCE_DIR "/") + QLatin1String(dir),
            {QStringLiteral("*.ui"), QStringLiteral("*.cpp"), QStringLiteral("*.h")},
            QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            auto matches = pattern.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext()) {
                const auto match = matches.next();
                names.insert(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
            }
        }
    }
    return names;
}

} // namespace

class IconThemeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir stage;

    QString ownIconDir() const
    {
        return stage.path() + QStringLiteral(ICON_INSTALL_DIR "/hicolor/");
    }

    void setTheme(const QString &theme)
    {
        KIconTheme::forceThemeForTests(theme);
        KIconLoader::global()->reconfigure(QString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(stage.isValid());
        QVERIFY2(QFile::exists(QStringLiteral("/usr/share/icons/breeze/index.theme")), "the Breeze icon theme is not installed");
        QProcess cmake;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), stage.path());
        cmake.setProcessEnvironment(environment);
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(CMAKE_COMMAND_PATH), {QStringLiteral("--install"), QStringLiteral(ICONS_BINARY_DIR)});
        QVERIFY(cmake.waitForFinished(60000));
        QVERIFY2(cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0, cmake.readAll().constData());

        // The icon loader of KDE's platform theme, as System Settings uses it under Plasma,
        // with the staged icons as one more data directory beside the system's.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(QFileInfo(stage.path() + QStringLiteral(ICON_INSTALL_DIR)).path() + QStringLiteral(":/usr/share")));
        setTheme(QStringLiteral("breeze"));
    }

    void ownIcons_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : OwnIcons) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void ownIcons()
    {
        QFETCH(QString, name);
        for (const int size : {16, 22}) {
            // Installed, drawn for the size, and Qt draws it: something painted, not a filled square.
            const QString ours = ownIconDir() + QStringLiteral("%1x%1/").arg(size);
            QDirIterator files(ours, {name + QStringLiteral(".svg")}, QDir::Files, QDirIterator::Subdirectories);
            QVERIFY2(files.hasNext(), qPrintable(ours + name));
            const QString file = files.next();
            const QIcon icon(file);
            QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));
            const int painted = paintedPixels(icon, size);
            QVERIFY2(painted > size * size / 8 && painted < size * size * 9 / 10, qPrintable(QString::number(painted)));

            // Found through the fallback theme wherever a theme lacks the name.
            setTheme(QStringLiteral("hicolor"));
            QCOMPARE(KIconLoader::global()->iconPath(name, -size, true), file);

            // Under Breeze, an icon shows; ours, unless Breeze has one for a shorter form of
            // the name, which the loaders take before the fallback theme (Breeze's "group"
            // for "group-device", a group of people as well).
            setTheme(QStringLiteral("breeze"));
            const QString shown = KIconLoader::global()->iconPath(name, -size, true);
            QVERIFY2(shown == file
                    || (shown.startsWith(QStringLiteral("/usr/share/icons/breeze/"))
                        && name.startsWith(QFileInfo(shown).completeBaseName() + QLatin1Char('-'))),
                qPrintable(shown));
        }
    }

    void everyNamedIconExists()
    {
        setTheme(QStringLiteral("breeze"));
        const QSet<QString> names = namesInSources();
        QVERIFY2(!names.isEmpty(), "no icon names found in the sources");
        QStringList missing;
        for (const QString &name : names) {
            if (KIconLoader::global()->iconPath(name, -22, true).isEmpty()) {
                missing << name;
            }
        }
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(IconThemeTest)
#include "iconthemetest.moc"
