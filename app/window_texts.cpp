#include "app/window_texts.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace dorvane {

WindowLanguage ChooseWindowLanguage(const QString& option, const QByteArray& languageVariable,
                                    const QLocale& locale) {
  const auto fromName = [](QStringView name) {
    return name.startsWith(u"ja") ? WindowLanguage::kJapanese : WindowLanguage::kEnglish;
  };
  if (!option.isEmpty()) return fromName(option);
  // LANGUAGE lists languages by preference, parted by colons.
  for (const QByteArray& name : languageVariable.split(':')) {
    if (!name.isEmpty()) return fromName(QString::fromLatin1(name));
  }
  return locale.language() == QLocale::Japanese ? WindowLanguage::kJapanese
                                                : WindowLanguage::kEnglish;
}

bool LoadWindowTexts(WindowLanguage language, QTranslator& windowTexts, QTranslator& qtTexts) {
  // The window's texts are written in Japanese; English comes from the
  // translation built into the program. Qt's own dialogs are English unless
  // given their Japanese texts.
  if (language == WindowLanguage::kJapanese) return LoadQtJapaneseTexts(qtTexts);
  return windowTexts.load(QStringLiteral(":/i18n/dorvane_en.qm"));
}

bool LoadQtJapaneseTexts(QTranslator& translator) {
  // The window speaks Japanese whatever the system's language, so Qt's own
  // texts are loaded in Japanese too rather than by the system locale.
  return translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace dorvane
