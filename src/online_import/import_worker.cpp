// The worker thread of one import job: each pending item is one downloader
// run, watched through its output lines until the process exits.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/utf8.hpp"
#include "library/library_root.hpp"
#include "library/names.hpp"
#include "library/order_file.hpp"
#include "online_import/downloader.hpp"
#include "online_import/downloader_process.hpp"
#include "online_import/import_queue.hpp"
#include "online_import/output_channel.hpp"
#include "online_import/partial_files.hpp"
#include "online_import/progress.hpp"
#include "online_import/sites.hpp"

namespace corvalane::online_import {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPoll{100};
constexpr std::chrono::milliseconds kProgressInterval{250};
constexpr std::string_view kFilePrefix = "CVFILE:";
constexpr char kOutsideCrate[] = "Downloader reported a file outside the crate";
constexpr char kMissingFile[] = "Downloader reported a file that is not in the crate";
constexpr char kUnsupportedItem[] = "An item has an unsupported URL";

ImportJob* find_job(JobListState& jobs, std::uint64_t id) {
  auto it = std::find_if(jobs.value.begin(), jobs.value.end(), [id](const ImportJob& job) { return job.id == id; });
  return it == jobs.value.end() ? nullptr : &*it;
}

bool is_stopped_status(const std::string& status) { return status == "paused" || status == "canceled"; }

void close_job(ImportJob& job) {
  std::size_t failed = 0;
  std::size_t done = 0;
  for (const auto& item : job.items) {
    if (item.status == "failed") ++failed;
    if (item.status == "complete" || item.status == "skipped") ++done;
  }
  if (failed == 0) {
    job.status = "complete";
    job.message = "Imported " + std::to_string(done) + " tracks";
  } else {
    job.status = "partial";
    job.message = std::to_string(done) + " imported · " + std::to_string(failed) + " need attention";
  }
}

// The file a run reported, as the downloader printed its path.
struct ReportedFile {
  std::string name;  // the last component
  fs::path folder;   // what it lies in
};

// A relative path is the downloader's own working folder's: the crate.
std::optional<ReportedFile> reported_file(std::string_view text, const fs::path& crate_folder) {
  const fs::path path(text);
  const fs::path name = path.filename();
  if (text.empty() || name.empty() || name == "." || name == "..") return std::nullopt;
  return ReportedFile{lossy_utf8(name.native()), (crate_folder / path).parent_path()};
}

// The crate itself, though the downloader may name it by another path
// (it reports its working folder with links resolved).
bool is_crate_folder(const fs::path& folder, const fs::path& crate_folder) {
  if (folder.lexically_normal() == crate_folder.lexically_normal()) return true;
  std::error_code ignored;
  return fs::equivalent(folder, crate_folder, ignored);
}

class Worker {
 public:
  Worker(JobsRef jobs, ChildrenRef children, AppHandle& app, std::uint64_t id)
      : jobs_(std::move(jobs)), children_(std::move(children)), app_(app), id_(id) {}

  void run() {
    try {
      while (next_item()) {
      }
    } catch (const std::exception&) {
      give_up();
    }
  }

 private:
  struct Item {
    std::size_t index = 0;
    std::string id;
    std::string url;
    std::string crate_name;
  };

  struct Run {
    Clock::time_point last_progress;
    std::optional<std::string> file_line;  // the last "CVFILE:" path
    std::string last_error;
  };

  // One item from start to outcome; false once the worker ends.
  bool next_item() {
    auto item = begin_item();
    if (!item) return false;
    auto library = root();
    if (!library) return fail(*item, library.error());
    // The job file is outside input: its crate name and addresses pass the same rules as a command's.
    auto crate_name = library::safe_name(item->crate_name);
    if (!crate_name) return fail(*item, crate_name.error());
    if (!supported_url(item->url)) return fail(*item, kUnsupportedItem);
    const fs::path crate_folder = *library / *crate_name;
    if (auto space = app_.available_space(crate_folder); space && *space < kSpaceReserve) {
      pause_for_space(*item);
      return false;
    }
    const ToolSearch search = ToolSearch::from_environment(app_);
    auto program = downloader(search);
    if (!program) return fail(*item, program.error());
    std::error_code ignored;
    fs::create_directory(crate_folder, ignored);  // the downloader runs inside it
    auto started =
        DownloaderProcess::start(track_command(*program, item->url, item->id, search), ErrorStream::pipe, crate_folder);
    if (!started) return fail(*item, "Could not start downloader: " + started.error());
    return watch(*item, crate_folder, std::move(started).value());
  }

  // Under one holding of the lock: the job's next pending item starts, or
  // the job closes, or the worker ends because the job stopped.
  std::optional<Item> begin_item() {
    std::optional<std::uint64_t> next;
    {
      std::lock_guard guard(jobs_->lock);
      ImportJob* job = find_job(*jobs_, id_);
      if (job == nullptr || is_stopped_status(job->status)) {
        jobs_->workers.erase(id_);
        return std::nullopt;
      }
      auto pending = std::find_if(job->items.begin(), job->items.end(),
                                  [](const ImportItem& item) { return item.status == "pending"; });
      if (pending != job->items.end()) {
        const auto index = static_cast<std::size_t>(pending - job->items.begin());
        job->status = "downloading";
        job->message = "Downloading " + std::to_string(index + 1) + " of " + std::to_string(job->items.size());
        pending->status = "downloading";
        pending->error.reset();
        Item item{index, pending->id, pending->url, job->crate_name};
        save_and_announce(*jobs_, app_, *job);
        return item;
      }
      close_job(*job);
      save_and_announce(*jobs_, app_, *job);
      jobs_->workers.erase(id_);
      next = take_next_queued(*jobs_);
    }
    if (next) start_worker(jobs_, children_, app_, *next);
    return std::nullopt;
  }

  void record(const Item& item, const std::function<void(ImportItem&)>& change) {
    update_job(*jobs_, app_, id_, [&](ImportJob& job) {
      if (item.index < job.items.size()) change(job.items[item.index]);
    });
  }

  bool fail(const Item& item, const std::string& error) {
    record(item, [&](ImportItem& entry) {
      entry.status = "failed";
      entry.error = error;
    });
    return true;
  }

  void pause_for_space(const Item& item) {
    std::lock_guard guard(jobs_->lock);
    if (ImportJob* job = find_job(*jobs_, id_)) {
      job->status = "paused";
      job->message = kLowSpaceMessage;
      if (item.index < job->items.size()) job->items[item.index].status = "pending";  // keeps its progress
      save_and_announce(*jobs_, app_, *job);
    }
    jobs_->workers.erase(id_);
  }

  bool watch(const Item& item, const fs::path& crate_folder, std::shared_ptr<DownloaderProcess> child) {
    auto channel = std::make_shared<OutputChannel>(2);
    start_reader(child->take_stdout(), false, channel);
    start_reader(child->take_stderr(), true, channel);
    {
      std::lock_guard guard(children_->lock);
      children_->value[id_] = child;
    }
    // A pause that came before the downloader could be found in the map
    // stops it now rather than after a whole download.
    if (job_stopped()) stop_child(id_, *children_);

    Run run{Clock::now(), std::nullopt, {}};
    std::optional<ExitStatus> status;
    while (!(status = child->try_wait())) {
      for (auto& line : channel->take(kPoll)) handle(item, run, line);
    }
    {
      std::lock_guard guard(children_->lock);
      if (auto entry = children_->value.find(id_); entry != children_->value.end() && entry->second == child) {
        children_->value.erase(entry);
      }
    }
    if (interrupted(item, crate_folder, *child)) return false;
    for (auto& line : channel->drain()) handle(item, run, line);
    finish(item, crate_folder, *status, run);
    return true;
  }

  bool job_stopped() {
    std::lock_guard guard(jobs_->lock);
    const ImportJob* job = find_job(*jobs_, id_);
    return job != nullptr && is_stopped_status(job->status);
  }

  void handle(const Item& item, Run& run, const OutputLine& line) {
    if (auto progress = parse_progress(line.text)) {
      const auto now = Clock::now();
      if (now - run.last_progress < kProgressInterval) return;
      run.last_progress = now;
      std::lock_guard guard(jobs_->lock);
      ImportJob* job = find_job(*jobs_, id_);
      if (job == nullptr || item.index >= job->items.size()) return;
      job->items[item.index].progress = progress->percent;
      job->items[item.index].eta_seconds = progress->eta_seconds;
      jobs_->changed.insert(id_);                    // saved with the next change
      (void)app_.emit(kImportEvent, to_json(*job));  // announced, not saved
    } else if (line.text.starts_with(kFilePrefix)) {
      run.file_line = line.text.substr(kFilePrefix.size());
    } else if (line.from_stderr) {
      if (auto error = error_line(line.text)) run.last_error = std::move(*error);
    }
  }

  // A run stopped by a pause or cancel counts as interrupted, also when a
  // quick resume has queued the job again: its item waits for the next run.
  bool interrupted(const Item& item, const fs::path& crate_folder, const DownloaderProcess& child) {
    std::optional<std::uint64_t> next;
    {
      std::lock_guard guard(jobs_->lock);
      ImportJob* job = find_job(*jobs_, id_);
      const bool stopped = child.stopped() || (job != nullptr && is_stopped_status(job->status));
      if (!stopped) return false;
      // Before the item shows pending again: a cut conversion never passes for a finished one.
      remove_unfinished_conversions(crate_folder, item.id);
      if (job != nullptr && item.index < job->items.size() && job->items[item.index].status == "downloading") {
        job->items[item.index].status = "pending";
        job->items[item.index].progress = 0;
        save_and_announce(*jobs_, app_, *job);
      }
      jobs_->workers.erase(id_);
      next = take_next_queued(*jobs_);
    }
    if (next) start_worker(jobs_, children_, app_, *next);
    return true;
  }

  void finish(const Item& item, const fs::path& crate_folder, const ExitStatus& status, const Run& run) {
    if (!status.success()) {
      remove_unfinished_conversions(crate_folder, item.id);
      fail(item, run.last_error.empty() ? "Downloader exited with " + status.text() : run.last_error);
      return;
    }
    std::optional<ReportedFile> file;
    if (run.file_line) file = reported_file(*run.file_line, crate_folder);
    if (file && !is_crate_folder(file->folder, crate_folder)) {
      fail(item, kOutsideCrate);
      return;
    }
    // Only a track the library will list counts as imported.
    std::error_code ignored;
    if (file && !fs::is_regular_file(crate_folder / file->name, ignored)) {
      remove_unfinished_conversions(crate_folder, item.id);
      fail(item, kMissingFile);
      return;
    }
    remove_partial_folder(crate_folder, item.id);
    if (file) (void)library::append_track_order(crate_folder, file->name);  // a failure leaves the file listed anyway
    record(item, [&](ImportItem& entry) {
      entry.status = file ? "complete" : "skipped";
      entry.progress = 100;
      entry.eta_seconds = 0;
      entry.file = file ? std::optional<std::string>(file->name) : std::nullopt;
    });
  }

  // Something failed inside the worker itself: the job waits, paused.
  void give_up() {
    std::lock_guard guard(jobs_->lock);
    if (ImportJob* job = find_job(*jobs_, id_); job != nullptr && !is_stopped_status(job->status)) {
      job->status = "paused";
      job->message = "Paused — partial download preserved";
      for (auto& entry : job->items) {
        if (entry.status == "downloading") {
          entry.status = "pending";
          entry.progress = 0;
        }
      }
      save_and_announce(*jobs_, app_, *job);
    }
    jobs_->workers.erase(id_);
  }

  JobsRef jobs_;
  ChildrenRef children_;
  AppHandle& app_;
  std::uint64_t id_;
};

}  // namespace

void start_worker(const JobsRef& jobs, const ChildrenRef& children, AppHandle& app, std::uint64_t id) {
  try {
    std::thread([worker = Worker(jobs, children, app, id)]() mutable { worker.run(); }).detach();
  } catch (const std::system_error&) {
    // No thread: the job waits in the queue for the next start or resume.
    std::lock_guard guard(jobs->lock);
    if (ImportJob* job = find_job(*jobs, id); job != nullptr && job->status == "processing") job->status = "queued";
    jobs->workers.erase(id);
  }
}

}  // namespace corvalane::online_import
