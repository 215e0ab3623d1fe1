// The string table: three option names and the launch error per language.
#include "assistant/strings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Picks a text by adding a string number to the base of the user's language. The table holds
// blocks of five entries, four texts and an empty one, and the bases in kLanguages are the indexes
// where the blocks start, so both must change together. The locale is read from the environment at
// each call, and an unknown language gets the English block.
const char* const kStrings[] = {
    "View PDF File",
    "Exit Vapriller When Idle",
    "Ask for PDF File Destination",
    "Error: Could not launch Vapriller.  Vapriller Assistant will terminate.",
    "",
    "Visualiser le fichier PDF",
    "Quitter Vapriller si inactif",
    "Cible du fichier PDF demandée",
    "*FRENCH* Error: Could not launch Vapriller.  Vapriller Assistant will terminate.",
    "",
    "PDF-Datei anzeigen",
    "Vapriller bei Untätigkeit beenden",
    "Pfad für PDF-Datei angeben",
    "*GERMAN* Error: Could not launch Vapriller.  Vapriller Assistant will terminate.",
    "",
    "Mostra file PDF",
    "Termina Vapriller quando inattivo",
    "Richiedi destinazione file PDF",
    "*ITALIAN* Error: Could not launch Vapriller.  Vapriller Assistant will terminate",
    "",
    "PDF-bestand bekijken",
    "Vapriller sluiten wanneer inactief",
    "PDF-bestandsbestemming vragen",
    "*DUTCH* Error: Could not launch Vapriller.  Vapriller Assistant will terminate.",
    "",
};

struct Language {
  const char* prefix;  // of the locale name
  int base;
};

// Canadian French first, so that "fr_CA" does not fall to "fr".
const Language kLanguages[] = {{"en", 0}, {"fr_CA", 5}, {"fr", 5}, {"de", 10}, {"it", 15}, {"nl", 20}};

std::string LocaleName() {
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An empty variable counts as unset, so the next one in the list decides.
    const char* s = std::getenv(v);
    if (s && *s) return s;
  }
  return "";
}

}  // namespace

int AssistantLanguageIndex(int stringNumber) {
  std::string locale = LocaleName();
  int base = 0;
  for (const Language& l : kLanguages) {
    size_t n = std::strlen(l.prefix);
    // The prefix must not be followed by a letter: "fr" and "fr_FR" match "fr", while "french"
    // matches nothing and keeps base 0.
    if (locale.compare(0, n, l.prefix) == 0 && (locale.size() == n || !std::isalpha(static_cast<unsigned char>(locale[n])))) {
      base = l.base;
      break;
    }
  }
  return base + stringNumber;
}

const char* AssistantString(int stringNumber) {
  // Without this check a number would run into the next block: 5 under an English locale would
  // give the first French text.
  if (stringNumber < 0 || stringNumber > 3) return "";
  return kStrings[AssistantLanguageIndex(stringNumber)];
}
