// A file is read once, 64 KiB at a time: the check of its layout asks for the bytes, and each
// chunk is summed as it passes, so the memory stays the same whatever the size of the file.
#include "tools/testset/proof.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "tools/files.h"
#include "tools/testset/sha256.h"
#include "tools/testset/system.h"

namespace proof {
namespace {

// The sum of a large file taken on a second thread while the check reads it, from copies of the
// chunks in a small ring: the check and the sum of zum11.in each take about 5 ms. Whoever finds
// the next chunk free to sum sums it, one at a time and in order, so the check's thread sums
// them itself when the ring is full, and all of them when no second thread came.
class SideSum {
 public:
  // Takes a copy of the next bytes, waiting for a place in the ring, or making one.
  void add(const unsigned char* bytes, size_t size) {
    std::unique_lock<std::mutex> hold(lock_);
    while (added_ - summed_ == kSlots) sum_next(hold, true);
    Slot& slot = ring_[added_ % kSlots];
    std::memcpy(slot.bytes, bytes, size);
    slot.size = size;
    ++added_;
    changed_.notify_all();
  }

  // The second thread: sums chunks as they come, until the last has been summed.
  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!(done_ && summed_ == added_)) sum_next(hold, false);
  }

  // Says that every chunk has been added, so that the second thread ends once they are summed.
  void close() {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
    changed_.notify_all();
  }

  // Once every chunk has been added: sums what is left and gives the sum.
  std::string finish() {
    std::unique_lock<std::mutex> hold(lock_);
    while (summed_ < added_) sum_next(hold, true);
    return sum_.hex();
  }

 private:
  static constexpr size_t kSlots = 4;
  struct Slot {
    unsigned char bytes[1 << 16];
    size_t size = 0;
  };

  // Sums the next chunk when it is there and no one else is summing, else waits for a change;
  // the lock is let go while the chunk is summed. The check's thread never waits on a chunk
  // that is yet to come, since it alone adds them.
  void sum_next(std::unique_lock<std::mutex>& hold, bool adding) {
    if (summing_ || summed_ == added_) {
      if (adding && !summing_) return;
      changed_.wait(hold);
      return;
    }
    summing_ = true;
    const Slot& slot = ring_[summed_ % kSlots];
    hold.unlock();
    sum_.add(std::string_view(reinterpret_cast<const char*>(slot.bytes), slot.size));
    hold.lock();
    summing_ = false;
    ++summed_;
    changed_.notify_all();
  }

  Slot ring_[kSlots];
  size_t added_ = 0;
  size_t summed_ = 0;
  bool summing_ = false;
  bool done_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  sha256::Sum sum_;
};

// The bytes of an open file for the check, summed and counted as they pass (by side, when it is
// given); a read past limit bytes, a failed read or an interrupt key ends them early.
class Summed final : public layout::Source {
 public:
  Summed(int fd, uint64_t limit, SideSum* side = nullptr) : fd_(fd), limit_(limit), side_(side) {}

  size_t read(unsigned char* into, size_t most) override {
    if (ended_) return 0;
    if (sys::interrupted()) return stop(EINTR, "interrupted");
    // One byte past the limit is enough to know that the file runs past it.
    if (most > limit_ + 1 - count_) most = static_cast<size_t>(limit_ + 1 - count_);
    int64_t got = files::read_some(fd_, into, most, &why_);
    if (got < 0) return stop(EIO, why_);
    count_ += static_cast<uint64_t>(got);
    if (count_ > limit_) return stop(EFBIG, "");
    if (got == 0) ended_ = true;
    if (side_ != nullptr) {
      if (got > 0) side_->add(into, static_cast<size_t>(got));
    } else {
      sum_.add(std::string_view(reinterpret_cast<const char*>(into), static_cast<size_t>(got)));
    }
    return static_cast<size_t>(got);
  }
  int error() const override { return error_; }

  // Reads what the check left unread, for the sum.
  void read_rest() {
    unsigned char rest[1 << 16];
    while (read(rest, sizeof rest) > 0) {
    }
  }

  uint64_t count() const { return count_; }
  bool ran_past() const { return error_ == EFBIG; }
  const std::string& why() const { return why_; }
  std::string sum() { return side_ != nullptr ? side_->finish() : sum_.hex(); }

 private:
  size_t stop(int error, std::string why) {
    ended_ = true;
    error_ = error;
    why_ = std::move(why);
    return 0;
  }

  int fd_;
  uint64_t limit_;
  SideSum* side_;
  uint64_t count_ = 0;
  bool ended_ = false;
  int error_ = 0;
  std::string why_;
  sha256::Sum sum_;
};

// The LF form of an open file, made as the check asks for it, written to another file and
// summed as it goes.
class InLfForm final : public layout::Source {
 public:
  InLfForm(int from, int to) : from_(from), to_(to) {}

  size_t read(unsigned char* into, size_t most) override {
    size_t made = 0;
    // A CR LF becomes one byte and only the end adds one, so two bytes of room always do.
    while (!ended_ && made + 2 <= most) {
      if (at_ == held_) {
        int64_t got = files::read_some(from_, raw_, sizeof raw_, &why_);
        if (got < 0) return stop(EIO);
        held_ = static_cast<size_t>(got);
        at_ = 0;
        if (held_ == 0) {
          if (cr_waiting_) into[made++] = last_ = '\r';
          if (last_ != '\n') into[made++] = last_ = '\n';
          ended_ = true;
          break;
        }
      }
      unsigned char byte = raw_[at_++];
      if (cr_waiting_) {
        cr_waiting_ = false;
        if (byte != '\n') into[made++] = last_ = '\r';
      }
      if (byte == '\r') {
        cr_waiting_ = true;
      } else {
        into[made++] = last_ = byte;
      }
    }
    std::string_view bytes(reinterpret_cast<const char*>(into), made);
    if (!files::write_all(to_, bytes, &why_)) return stop(EIO);
    sum_.add(bytes);
    count_ += made;
    return made;
  }
  int error() const override { return error_; }

  uint64_t count() const { return count_; }
  const std::string& why() const { return why_; }
  std::string sum() { return sum_.hex(); }

 private:
  // Ends the bytes at a failed read or write; what this read made is dropped with them.
  size_t stop(int error) {
    ended_ = true;
    error_ = error;
    return 0;
  }

  int from_;
  int to_;
  unsigned char raw_[1 << 16];
  size_t held_ = 0;
  size_t at_ = 0;
  bool cr_waiting_ = false;
  unsigned char last_ = 0;
  bool ended_ = false;
  int error_ = 0;
  uint64_t count_ = 0;
  std::string why_;
  sha256::Sum sum_;
};

}  // namespace

FileProof prove(const manifest::Entry& entry, int dir) {
  FileProof proof;
  proof.entry = &entry;
  bool missing = false;
  files::Held file = files::open_plain(dir, entry.name, &proof.note, &missing);
  if (!file.ok()) {
    proof.state = missing ? State::kMissing : State::kUnreadable;
    if (missing) proof.note.clear();
    return proof;
  }
  // A file of a MiB or more is summed on a second thread while it is checked.
  constexpr uint64_t kSummedBeside = 1 << 20;
  uint64_t size = 0;
  std::string why;
  std::unique_ptr<SideSum> side;
  if (files::size_of(file.fd(), &size, &why) && size >= kSummedBeside) {
    side = std::make_unique<SideSum>();
  }
  Summed source(file.fd(), manifest::kLongestFile, side.get());
  struct Check {
    Summed* source;
    layout::Task layout;
    layout::Report* report;
    SideSum* side;
    std::atomic<int> roles{0};
  } check{&source, tasks::kTasks[entry.task].layout, &proof.check, side.get()};
  auto work = [](void* context) {
    Check& job = *static_cast<Check*>(context);
    if (job.side != nullptr && job.roles.fetch_add(1) > 0) {
      job.side->run();
      return;
    }
    *job.report = layout::check_source(*job.source, job.layout);
    job.source->read_rest();
    if (job.side != nullptr) job.side->close();
  };
  sys::side_by_side(side != nullptr ? 2 : 1, work, &check);
  if (source.ran_past()) {
    // Longer than any file of the set: it differs, and where comes from the good one.
    if (!files::size_of(file.fd(), &proof.size, &why)) proof.size = source.count();
    proof.state = State::kDiffers;
    proof.check = layout::Report{};
    proof.check.verdict = layout::Verdict::kUncheckable;
    std::snprintf(proof.check.text, sizeof proof.check.text,
                  "not read past byte %llu: longer than any file of the set",
                  static_cast<unsigned long long>(manifest::kLongestFile));
    return proof;
  }
  if (source.error() != 0) {
    proof.state = State::kUnreadable;
    proof.note = source.why();
    return proof;
  }
  proof.size = source.count();
  proof.sha256 = source.sum();
  proof.state = proof.sha256 == entry.sha256 ? State::kMatches : State::kDiffers;
  return proof;
}

std::vector<FileProof> prove_all(int dir) {
  std::span<const manifest::Entry> entries = manifest::entries();
  // The largest first, as the size under each name tells: the proof of zum11.in takes most of
  // the time, and the others are done on the other threads meanwhile.
  std::vector<uint64_t> sizes(entries.size(), 0);
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    order[i] = i;
    files::size_at(dir, entries[i].name, &sizes[i]);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  struct Job {
    int dir;
    std::span<const manifest::Entry> entries;
    const std::vector<size_t>* order;
    std::vector<FileProof>* proofs;
    std::atomic<size_t> next{0};
  };
  std::vector<FileProof> proofs(entries.size());
  Job job{dir, entries, &order, &proofs};
  auto work = [](void* context) {
    Job& shared = *static_cast<Job*>(context);
    for (size_t at; (at = shared.next.fetch_add(1)) < shared.order->size() &&
                    !sys::interrupted();) {
      size_t index = (*shared.order)[at];
      (*shared.proofs)[index] = prove(shared.entries[index], shared.dir);
    }
  };
  // Three files of the set take nearly all the time, and each of them sums on a thread beside:
  // verify took 16.2 ms with 4 threads and 16.7 ms with 15 (stopwatch, 31 runs, side by side),
  // and 24.0 ms against 28.4 ms on a busier machine, with 7.9 MiB at its peak against 10.9 MiB.
  constexpr size_t kMostThreads = 4;
  size_t threads = std::clamp<size_t>(sys::usable_cores().size(), 1, kMostThreads);
  sys::side_by_side(threads, work, &job);
  // A file that could not be opened only because the threads held too many descriptors at once
  // is proved again on its own, as it would have been one after another.
  for (size_t i = 0; i < entries.size() && !sys::interrupted(); ++i) {
    if (refused_for_descriptors(proofs[i])) proofs[i] = prove(entries[i], dir);
  }
  return proofs;
}

bool refused_for_descriptors(const FileProof& proof) {
  return proof.state == State::kUnreadable &&
         (proof.note == files::reason(EMFILE) || proof.note == files::reason(ENFILE));
}

bool first_difference(int file, int good, Difference* difference, std::string* why) {
  *difference = Difference{};
  unsigned char mine[1 << 16];
  unsigned char theirs[1 << 16];
  size_t mine_held = 0;
  size_t theirs_held = 0;
  size_t mine_at = 0;
  size_t theirs_at = 0;
  for (;;) {
    if (sys::interrupted()) {
      *why = "interrupted";
      return false;
    }
    if (mine_at == mine_held) {
      int64_t got = files::read_some(file, mine, sizeof mine, why);
      if (got < 0) return false;
      mine_held = static_cast<size_t>(got);
      mine_at = 0;
    }
    if (theirs_at == theirs_held) {
      int64_t got = files::read_some(good, theirs, sizeof theirs, why);
      if (got < 0) return false;
      theirs_held = static_cast<size_t>(got);
      theirs_at = 0;
    }
    bool mine_ended = mine_held == 0;
    bool theirs_ended = theirs_held == 0;
    if (mine_ended && theirs_ended) {
      *why = "the two are the same";
      return false;
    }
    size_t common = std::min(mine_held - mine_at, theirs_held - theirs_at);
    size_t same = 0;
    while (same < common && mine[mine_at + same] == theirs[theirs_at + same]) ++same;
    // Lines and columns up to that byte, as an editor shows them.
    for (size_t i = 0; i < same; ++i) {
      if (mine[mine_at + i] == '\n') {
        ++difference->line;
        difference->column = 1;
      } else {
        ++difference->column;
      }
    }
    difference->offset += same;
    mine_at += same;
    theirs_at += same;
    if (same < common || mine_ended || theirs_ended) {
      difference->found = mine_ended ? -1 : mine[mine_at];
      difference->expected = theirs_ended ? -1 : theirs[theirs_at];
      return true;
    }
  }
}

FileProof copy_in_lf_form(const manifest::Entry& entry, int from, int to) {
  FileProof proof;
  proof.entry = &entry;
  InLfForm source(from, to);
  proof.check =
      layout::check_source(source, tasks::kTasks[entry.task].layout, layout::LineEnds::kLf);
  if (source.error() != 0) {
    proof.state = State::kUnreadable;
    proof.note = source.why();
    return proof;
  }
  proof.state = State::kMatches;
  proof.size = source.count();
  proof.sha256 = source.sum();
  return proof;
}

}  // namespace proof
