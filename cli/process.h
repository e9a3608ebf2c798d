// The headless run: `volumarizer --process [OPTIONS] FILE...`. Each file goes through the
// same checks and the same run as START in the window: the name rules and the load check
// of the open flow, an MP3 decoded by lame into a buffer of this process's own, the start
// check, the run, the old copy freed, the rename or the MP3 encode. A progress line on a
// terminal replaces the window's drawing; nothing waits for input.
//
// Beyond the window: the loudness of source and result (--report), a true-peak ceiling
// after the chain (--true-peak), a loudness target that repeats the run with IN GAIN
// searched (audio/loudness_target.h) and the ceiling held (--loudness), for each file or
// for all files as one album (--album), several files at once (--jobs; without it as many
// as the processors serve), whose lines still come in argument order, the copies in a
// folder of their own (--output-dir) and a run that measures and writes nothing
// (--dry-run). The options are those of the table in cli/options.cpp.
//
//   ProcessCommand ──options, chain, output folder──> ProcessFiles (cli/file_loop.h)
//     ──each file on the next free job──> ProcessFile / ProcessAlbum (cli/file_passes.h)
//     ──PrepareSource (cli/source.h)──> RunPass (cli/run_pass.h), once or per target pass
//     ──Conclude (cli/outcome.h)──> result line, report (cli/report.h) or failure
#pragma once
#include <string>
#include <vector>

namespace vol {

// --process [OPTIONS] FILE... (the arguments after --process): the exit code, 0 when
// every file was processed, 1 when one was not, 2 for a usage error.
int ProcessCommand(const std::vector<std::string>& args);

}  // namespace vol
