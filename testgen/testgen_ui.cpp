// The test-signal generator's text screens.
#include "testgen/testgen_ui.h"

#include <cctype>
#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "app/state.h"
#include "platform/gfx.h"
#include "platform/platform.h"
#include "settings/settings_text.h"
#include "testgen/testgen.h"

namespace vol {

namespace {

constexpr int kInk = 0;          // text colour
constexpr int kPaper = 7;        // background of the screen
constexpr int kFileLineInk = 8;  // the "Generating file" line
constexpr int kColumns = 100;
constexpr int kKeyPollMs = 50;

// A text screen printed line by line from the top.
struct TextScreen {
  int row = 1;
  void Clear() {
    gfx::Clear(kPaper);
    row = 1;
    plat::Present();
  }
  void Line(const std::string& text, int ink = kInk) {
    if (!text.empty()) gfx::Print(row, 1, text.substr(0, kColumns), ink, kPaper);
    ++row;
  }
  void Empty(int n = 1) { row += n; }
};

// Reads one line from the keyboard, echoed after the prompt, ended by Enter. The close
// button ends the program.
std::string ReadAnswer(TextScreen& screen, const std::string& prompt) {
  const int row = screen.row;
  gfx::Print(row, 1, prompt, kInk, kPaper);
  const int column = static_cast<int>(prompt.size()) + 2;
  std::string answer;
  plat::Present();
  for (;;) {
    const std::string key = plat::TakeKey();
    if (key.empty()) {
      plat::Pause(kKeyPollMs);
      continue;
    }
    if (key == kCloseKey) Shutdown();
    if (key.size() != 1) continue;  // extended keys are not part of the answer
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (c == 13) break;
    if (c == 8) {
      if (!answer.empty()) {
        answer.pop_back();
        gfx::Print(row, column + static_cast<int>(answer.size()), " ", kInk, kPaper);
      }
    } else if (c >= 32 && column + static_cast<int>(answer.size()) < kColumns) {
      gfx::Print(row, column + static_cast<int>(answer.size()), key, kInk, kPaper);
      answer += key;
    }
    plat::Present();
  }
  screen.row = row + 1;
  return answer;
}

bool IsYes(const std::string& answer) {
  const std::string upper = Upper(answer);
  return upper == "Y" || upper == "J";
}

std::string FolderText(const std::string& folder) {
  const std::string f = Cp437(folder);
  if (f.size() >= 56) return f.substr(0, 3) + "..." + f.substr(f.size() - 55);
  return f;
}

// The files of one sample width, each announced by its two screen lines.
void WriteSet(TextScreen& screen, int bits) {
  for (const TestSignalFormat& format : kTestSignalFormats) {
    if (format.bits != bits) continue;
    for (int rate : kTestSignalRates) {
      const std::string path = TestSignalPath(g.LastFolder, format, rate);
      screen.Line(TestSignalFileLine(g.UiLanguage, format, rate), kFileLineInk);
      screen.Empty();
      screen.Line(TestSignalPathLine(path));
      screen.Empty(2);
      plat::Present();
      // Nothing is checked: a file that cannot be written is simply missing or short.
      WriteTestSignalFile(path, format, rate, [](int ms) { plat::Pause(ms); });
    }
  }
}

}  // namespace

void TestSignalGenerator() {
  TextScreen screen;
  const std::string prompt = T(" J=Ja  N=STOP   [ENTER]", " Y=GO  N=STOP   [ENTER]");

  // The 16-bit files.
  screen.Clear();
  screen.Empty();
  screen.Line(T(" Erzeuge Dateien: WAV, 16 bit, mono, Sinus-Wellen, DIN-Frequenzen. 44-96 kHz.",
                " Generate files: WAV, 16 bit, mono, sinus-waves, DIN-frequencies. 44-96 kHz."));
  screen.Empty();
  screen.Line(T(" Freier Platz benötigt: 120 MByte in  ", " Free space required: 120 MByte in  ") +
              FolderText(g.LastFolder));
  screen.Empty(2);
  const bool first = IsYes(ReadAnswer(screen, prompt));
  screen.Empty(3);
  if (first) {
    WriteSet(screen, 16);
    plat::Pause(1000);
  }

  // The 24-bit files.
  screen.Clear();
  screen.Empty();
  screen.Line(T(" Jetzt: 24 Bit !!  Erzeuge dieselben Dateien  mit 24 bit.",
                " NOW: 24 Bit !!  Generate same files using 24 bit."));
  screen.Empty(2);
  const bool second = IsYes(ReadAnswer(screen, prompt));
  screen.Empty(2);
  if (!second) return;
  WriteSet(screen, 24);
  screen.Empty();
  screen.Line(T(" beliebige Taste ...", " press any key"));
  plat::Present();
  WaitForKey();
}

}  // namespace vol
