// The window's language and the loading of its texts. The texts in the
// sources are Japanese; English comes from the translation built into the
// program.
#pragma once

#include <QByteArray>
#include <QString>

class QLocale;
class QTranslator;

namespace dorvane {

enum class WindowLanguage { kJapanese, kEnglish };
// The window's language: `option` (the value of --lang) when given, else the
// first language of LANGUAGE, else the locale's; Japanese for "ja..." and
// English for anything else.
WindowLanguage ChooseWindowLanguage(const QString& option, const QByteArray& languageVariable,
                                    const QLocale& locale);
// Loads the texts for `language`: the window's English translation into
// `windowTexts`, or Qt's own Japanese texts into `qtTexts` (the window's
// own texts are Japanese as written). False when they cannot be loaded.
bool LoadWindowTexts(WindowLanguage language, QTranslator& windowTexts, QTranslator& qtTexts);
// Loads Qt's own Japanese texts (the buttons and labels of the standard
// dialogs) into `translator`; false when they are not installed.
bool LoadQtJapaneseTexts(QTranslator& translator);

}  // namespace dorvane
