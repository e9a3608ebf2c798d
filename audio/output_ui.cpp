// Output messages through the message screen.
#include "audio/output_ui.h"

#include "app/messages.h"
#include "app/state.h"
#include "platform/platform.h"

namespace vol {

void ShowMessages(const std::vector<Message>& messages) {
  for (const Message& m : messages) Say(m.Line1(g.UiLanguage), m.Line2(g.UiLanguage), m.mode);
}

OutputFile CreateOutput(const std::string& header) {
  // The warnings about a left-over buffer are shown as they arise, before the creation.
  return vol::CreateOutput(g.SourcePath, g.OutputFormat, header, g.ErrorMarker, &g.CopyPath,
                           &g.BufferPath, [](const std::vector<Message>& m) { ShowMessages(m); });
}

bool ReplaceOldCopy() {
  const ReplaceResult result = vol::ReplaceOldCopy(g.CopyPath, IsMp3Output(g.OutputFormat));
  ShowMessages(result.messages);
  if (result.outcome != ReplaceOutcome::kNoFreeName) return true;
  plat::Pause(100);
  return false;
}

void DeleteBufferFile() { ShowMessages(vol::DeleteBufferFile(g.BufferPath)); }

}  // namespace vol
