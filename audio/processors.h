// The processors this program may use (as nproc counts them), shared among the threads
// that keep one busy: the runs themselves, their helpers, and the threads that measure a
// run's loudness beside it. Each takes its share while it works and gives it back; a run
// takes helpers only for the processors left, so that runs and measurements at once never
// ask for more processors than there are (and --jobs N on N processors starts no helper).
#pragma once

namespace vol {

// Processors taken now (runs, helpers, measuring threads).
int ProcessorsTaken();
// Takes up to `wanted` of the processors not taken, all at once; answers how many (0 when
// none is free). `reserve` of the free ones stay untaken.
int TakeFreeProcessors(int wanted, int reserve = 0);
// Takes n processors whether free or not (a thread that works anyway), or gives n back
// (n < 0).
void TakeProcessors(int n);

// A thread's share while it lives: taken at once, given back at the end.
class ProcessorShare {
 public:
  explicit ProcessorShare(int n = 1) : n_(n) { TakeProcessors(n_); }
  ~ProcessorShare() { TakeProcessors(-n_); }
  ProcessorShare(const ProcessorShare&) = delete;
  ProcessorShare& operator=(const ProcessorShare&) = delete;

 private:
  int n_;
};

}  // namespace vol
