// The setups in the window: applying built-in and user setups to the program's settings
// with the engine and the panel following, the two setup menus, the naming dialog of a
// user slot and the language and folder bytes of the user setups file. Works on `g`.
#pragma once
#include <string>

#include "setups/builtin.h"

namespace vol {

// Where the user setups file lies (program folder when writable, else the configuration
// folder); sets g.UserSetups.FilePath once and returns it.
const std::string& UserSetupPath();

// A built-in setup into g.Settings; the limiter table and the time coefficients follow
// (48000 Hz while no source is loaded); then the panel is drawn unless `draw` is false
// (start-up before the panel exists).
void ApplyBuiltinSetup(int id, const VocalAttributes& attributes = VocalAttributes(),
                       bool draw = true);

// Start-up: the names of slots 1 to 20, 5 ms apart; a file with data also gives
// g.UiLanguage and g.LastFolder (an unusable folder gives the home folder).
void ReadUserSetupNames();

// Left click on a user slot: byte 1, the folder and the slot are read; a used slot is
// applied (10 ms pause, limiter table, time coefficients, panel drawn). An empty slot or
// a missing file changes no setting.
void ApplyUserSetupSlot(int slot);

// Right click on a user slot: the naming dialog on the hint line, then the folder and the
// slot are written and the outcome is shown. Esc leaves file and name unchanged; the
// window's close button ends the program.
void SaveUserSetupSlot(int slot);

// After a language toggle: byte 1 of the file (a missing or empty file stays so).
void StoreLanguageByte();

// After a source was opened: g.LastFolder into bytes 2..100 when it has 3 to 99
// characters, with a 10 ms pause.
void StoreLastFolder();

// The MORE V and MORE I menus (clicks on their buttons). Return after a setup was applied
// or when the pointer leaves the menu; the panel is drawn again.
void VocalSetupMenu();
void InstrumentSetupMenu();

}  // namespace vol
