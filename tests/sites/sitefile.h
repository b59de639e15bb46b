#pragma once
// What a settings file holds, read straight from its text, and typing into the dialogs' fields
// the way a person does.

#include "sites/settings.h"
#include "tests/support/testfiles.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QTest>

// The keys a section holds in the file, in order, Pass shown unscrambled after a "~". Section
// names match in any letter case, as they do for the INI class.
inline QStringList SectionKeys(const QString& path, const QString& section) {
    QStringList keys;
    bool inside = false;
    for (const QByteArray& line : FileBytes(path).split('\n')) {
        if (line.startsWith('[')) {
            inside = line.toLower() == "[" + IniTextToBytes(section).toLower() + "]";
            continue;
        }
        if (!inside || line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        const QString key = QString::fromUtf8(line.left(eq));
        const QString value = IniTextFromBytes(line.mid(eq + 1));
        keys << key + "=" + (key == "Pass" ? "~" + UnscramblePassword(value) : value);
    }
    return keys;
}

// The section names of the file, in order.
inline QStringList SectionNames(const QString& path) {
    QStringList names;
    for (const QByteArray& line : FileBytes(path).split('\n'))
        if (line.startsWith('[') && line.endsWith(']'))
            names << IniTextFromBytes(line.mid(1, line.size() - 2));
    return names;
}

// Every section with its keys on one line each: "[name] k=v k=v", in file order.
inline QStringList FileDump(const QString& path) {
    QStringList dump;
    for (const QString& section : SectionNames(path))
        dump << "[" + section + "] " + SectionKeys(path, section).join(' ');
    return dump;
}

// Replaces the field's text by typing: select all, then the keys (or Delete for nothing).
inline void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

inline void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// A check box or radio button reacts to clicks on its mark and caption only, not on the empty
// rest of a wide widget: click on the mark.
inline void ClickMark(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// A click on the list's item with that text; false when there is none.
inline bool ClickItem(QListWidget* list, const QString& text) {
    const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
    if (items.isEmpty())
        return false;
    list->scrollToItem(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(items.first()).center());
    return true;
}

inline QStringList ListItems(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}
