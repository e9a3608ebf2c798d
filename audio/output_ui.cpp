// Output messages through the message screen.
#include "audio/output_ui.h"

#include "app/messages.h"
#include "app/state.h"
#include "platform/platform.h"

namespace vol {

void ShowMessages(const std::vector<Message>& messages) {
  for (const Message& m : messages) {
    g.HintLine1 = m.Line1(g.UiLanguage);
    g.HintLine2 = m.Line2(g.UiLanguage);
    g.MessageMode = m.mode;
    ShowMessage();
  }
}

OutputFile CreateOutput(const std::string& header) {
  // The left-over buffer goes first, so that its warnings come before the creation.
  g.ErrorMarker = 1;
  const std::string copy = CopyPathFor(g.SourcePath, g.OutputFormat);
  ShowMessages(vol::DeleteBufferFile(BufferPathFor(copy)));
  std::vector<Message> none;
  return vol::CreateOutput(g.SourcePath, g.OutputFormat, header, g.ErrorMarker, &g.CopyPath,
                           &g.BufferPath, &none);
}

void ReplaceOldCopy() {
  const ReplaceResult result = vol::ReplaceOldCopy(g.CopyPath, g.OutputFormat > 1);
  ShowMessages(result.messages);
  if (result.outcome == ReplaceOutcome::kNoFreeName) {
    plat::Pause(100);
    plat::Exit(0);
  }
}

void DeleteBufferFile() { ShowMessages(vol::DeleteBufferFile(g.BufferPath)); }

}  // namespace vol
