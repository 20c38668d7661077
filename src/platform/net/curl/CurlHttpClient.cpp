#include "platform/net/curl/CurlHttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/io/Codec.h"

namespace lab {

namespace {

using Clock = std::chrono::steady_clock;

// A thread that runs posted work in order. Work still queued when it goes
// is run first: a transfer's completion may be among it.
class OrderedWorker {
 public:
  OrderedWorker() : thread_([this] { Loop(); }) {}
  OrderedWorker(const OrderedWorker&) = delete;
  OrderedWorker& operator=(const OrderedWorker&) = delete;
  ~OrderedWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void Post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    wake_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        if (work_.empty()) return;
        work = std::move(work_.front());
        work_.pop_front();
      }
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread thread_;
};

// Body bytes on their way from the transfer thread to the digest and the
// file, in buffers that are reused. The transfer waits while too many bytes
// are on their way, so a slow disk bounds the memory, not the body.
class ChunkPool : public std::enable_shared_from_this<ChunkPool> {
 public:
  static constexpr std::size_t kChunkBytes = 256 << 10;
  static constexpr std::size_t kMaxOutBytes = 32 << 20;
  using Chunk = std::shared_ptr<const std::string>;

  // An empty buffer with room for a chunk.
  std::string Take() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return outBytes_ < kMaxOutBytes; });
    if (free_.empty()) {
      std::string fresh;
      fresh.reserve(kChunkBytes);
      return fresh;
    }
    std::string buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  // The filled buffer, shared by the stages that read it; back in the pool
  // when the last of them is done.
  Chunk Share(std::string&& filled) {
    auto owned = std::make_unique<std::string>(std::move(filled));
    {
      std::lock_guard lock(mutex_);
      outBytes_ += owned->capacity();
    }
    return Chunk(owned.release(), [pool = shared_from_this()](const std::string* buffer) { pool->Return(buffer); });
  }

 private:
  void Return(const std::string* buffer) {
    std::unique_ptr<std::string> owned(const_cast<std::string*>(buffer));
    {
      std::lock_guard lock(mutex_);
      outBytes_ -= owned->capacity();
      if (free_.size() < kMaxOutBytes / kChunkBytes) {
        owned->clear();
        free_.push_back(std::move(*owned));
      }
    }
    returned_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::string> free_;
  std::size_t outBytes_ = 0;
};

// Where a body goes besides memory: its MD5 digest and the file it is saved
// to, each fed on a thread of its own in arrival order, so that the
// transfer thread only receives.
struct Stages {
  std::shared_ptr<ChunkPool> pool = std::make_shared<ChunkPool>();
  OrderedWorker writer;
  OrderedWorker hasher;  // goes first: its last work posts to the writer
};

// The digest and the file of one transfer, fed by the stages.
struct BodySink {
  std::unique_ptr<Md5Digest> md5;  // when the request asked for the body's digest
  int fd = -1;                     // the temporary file, when saving
  std::string tempPath;
  std::atomic<bool> writeFailed{false};

  ~BodySink() {
    if (fd >= 0) ::close(fd);
  }
  void Write(const std::string& bytes) {
    if (writeFailed) return;
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writeFailed = true;
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }
};

// One transfer, owned by the worker thread from Start to completion, then
// by the stages until its body is digested and saved.
struct Job {
  HttpRequest request;
  std::shared_ptr<HttpProgress> progress;
  TaskSource<HttpResponse> source;
  std::shared_ptr<MainThreadQueue> queue;
  // Shared with the client, so a reply delivered after the client is destroyed still has a counter
  // to decrease.
  std::shared_ptr<std::atomic<int>> inFlight;
  bool tracked = false;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  std::size_t bodyBytes = 0;
  bool tooLarge = false;
  Clock::time_point started = Clock::now();
  // Digest and file, when asked for.
  // The client's, which outlive every job: the client drains them before
  // they go.
  Stages* stages = nullptr;
  std::shared_ptr<BodySink> sink;
  std::string pending;  // the chunk being filled

  ~Job() { ReleaseTransport(); }
  void ReleaseTransport() {
    if (mime) curl_mime_free(mime);
    if (headerList) curl_slist_free_all(headerList);
    if (easy) curl_easy_cleanup(easy);
    mime = nullptr;
    headerList = nullptr;
    easy = nullptr;
  }
  // Hands the chunk being filled to the stages.
  void HandOn() {
    if (pending.empty()) return;
    ChunkPool::Chunk chunk = stages->pool->Share(std::move(pending));
    pending = std::string();
    if (sink->md5) stages->hasher.Post([sink = sink, chunk] { sink->md5->Update(*chunk); });
    if (sink->fd >= 0) stages->writer.Post([sink = sink, chunk] { sink->Write(*chunk); });
  }
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  Job& job = *static_cast<Job*>(user);
  std::size_t n = size * count;
  job.bodyBytes += n;
  if (job.request.maxBodyBytes && job.bodyBytes > job.request.maxBodyBytes) {
    job.tooLarge = true;
    return 0;  // aborts the transfer
  }
  if (job.sink) {
    if (job.sink->writeFailed) return 0;
    for (std::string_view rest(data, n); !rest.empty();) {
      if (job.pending.capacity() < ChunkPool::kChunkBytes) job.pending = job.stages->pool->Take();
      std::size_t take = std::min(rest.size(), ChunkPool::kChunkBytes - job.pending.size());
      job.pending.append(rest.substr(0, take));
      rest.remove_prefix(take);
      if (job.pending.size() >= ChunkPool::kChunkBytes) job.HandOn();
    }
  }
  if (!job.sink || job.sink->fd < 0) job.response.body.append(data, n);
  return n;
}

// curl calls this once per header line, status line and closing blank line included. Returning
// anything but n would abort the transfer, so lines without a colon are skipped and still counted
// as handled. Repeated headers stay separate entries in the order received.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  Job& job = *static_cast<Job*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    job.response.headers.clear();  // a new response (redirect, 100 Continue)
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  job.response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return n;
}

int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
  Job& job = *static_cast<Job*>(user);
  // A tracked transfer shows no progress until it is done: what a frame of
  // a deterministic run shows must not depend on the transfer's speed.
  if (!job.tracked) {
    job.progress->expected = static_cast<std::uint64_t>(dlTotal);
    job.progress->received = static_cast<std::uint64_t>(dlNow);
    job.progress->sent = static_cast<std::uint64_t>(ulNow);
  }
  if (job.request.maxBodyBytes && dlTotal > 0 && static_cast<std::uint64_t>(dlTotal) > job.request.maxBodyBytes) {
    job.tooLarge = true;  // the announced length is already too much
    return 1;
  }
  return job.progress->cancel ? 1 : 0;
}

std::string SchemeOf(const std::string& url) {
  auto p = url.find("://");
  if (p == std::string::npos) return {};
  std::string s = url.substr(0, p);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {
    multi_ = curl_multi_init();
    // Started in the body and not in the initialiser list: worker_ is declared before mutex_ and
    // pending_, so the thread could otherwise use them before they exist.
    worker_ = std::thread([this] { Loop(); });
  }

  ~CurlHttpClient() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    worker_.join();
    curl_multi_cleanup(multi_);
    // Runs what the stages still hold (the hasher's last work posts to the
    // writer, which goes after it): every transfer completes.
    stages_.reset();
  }

  HttpTransfer Start(HttpRequest request) override {
    auto job = std::make_unique<Job>();
    job->progress = std::make_shared<HttpProgress>();
    // Taken from the job now, because the job is later moved to the worker.
    HttpTransfer transfer(job->source.GetTask(), job->progress);

    std::string refusal = Refusal(request);
    Engine* engine = Engine::CurrentOrNull();
    if (refusal.empty() && !engine) refusal = "no engine to deliver the reply to";
    if (!refusal.empty()) {
      Log::Error("HTTP: request to " + request.url + " refused: " + refusal);
      HttpResponse r;
      r.error = "refused: " + refusal;
      // A refusal completes the task before Start returns; it does not pass through the queue and
      // is not counted in InFlight.
      job->source.SetResult(std::move(r));
      return transfer;
    }

    job->request = std::move(request);
    job->queue = engine->MainQueue();
    job->inFlight = inFlight_;
    job->tracked = settings_.trackInDeterministicMode && engine->Deterministic();
    // Both this and the counter come before the job is published: the worker may finish it at
    // once, and its PostTracked and decrement have to find their counterparts already made.
    if (job->tracked) job->queue->BeginTracked();
    ++*inFlight_;
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(job));
    }
    curl_multi_wakeup(multi_);
    return transfer;
  }

  int InFlight() const override { return inFlight_->load(); }

 private:
  static std::string Refusal(const HttpRequest& request) {
    std::string scheme = SchemeOf(request.url);
    if (scheme != "http" && scheme != "https" && scheme != "file")
      return "the address is not an http://, https:// or file:// address";
    // unsigned char matters here: with a signed char, bytes from 0x80 up would be negative and be
    // refused as control characters.
    for (unsigned char c : request.url)
      if (c <= 0x20 || c == 0x7f) return "the address holds a space or a control character";
    for (const auto& h : request.headers) {
      std::string problem = CheckHeader(h);
      if (!problem.empty()) return problem;
    }
    return {};
  }

  // Worker thread: builds the easy handle. False (with the error set) when
  // the transfer cannot begin.
  bool Setup(Job& job) {
    const HttpRequest& r = job.request;
    job.easy = curl_easy_init();
    if (!job.easy) {
      job.response.error = "the transport could not create a transfer";
      return false;
    }
    CURL* e = job.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &job);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job.errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &job);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &job);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings_.caFile.c_str());
    if (r.timeoutSeconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeoutSeconds * 1000.0));
    // Our headers (the session token among them) would follow a redirect to
    // any host: only plain downloads follow redirects, and never to file://.
    if (r.headers.empty()) {
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(e, CURLOPT_MAXREDIRS, 8L);
      curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }

    for (const auto& h : r.headers) {
      // "Name:" would remove the header; "Name;" sends it empty.
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      job.headerList = curl_slist_append(job.headerList, line.c_str());
    }
    if (r.method == HttpMethod::Post) {
      job.headerList = curl_slist_append(job.headerList, "Expect:");  // no 100-continue wait
      // curl silently sends a request again when a reused connection closes
      // without a reply; a POST the server did act on would then count twice
      // (two records). A POST gets a connection of its own.
      curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
      if (!r.form.empty()) {
        job.mime = curl_mime_init(e);
        for (const auto& part : r.form) {
          curl_mimepart* p = curl_mime_addpart(job.mime);
          curl_mime_name(p, part.name.c_str());
          curl_mime_data(p, part.value.data(), part.value.size());
          if (!part.fileName.empty()) {
            curl_mime_filename(p, part.fileName.c_str());
            curl_mime_type(p, part.contentType.empty() ? "application/octet-stream" : part.contentType.c_str());
          }
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, job.mime);
      } else {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      }
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    if (job.headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, job.headerList);

    if (r.md5 || !r.saveToFile.empty()) {
      if (!stages_) stages_ = std::make_unique<Stages>();
      job.stages = stages_.get();
      job.sink = std::make_shared<BodySink>();
      // Larger reads: fewer calls and hand-overs for the big downloads.
      curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(ChunkPool::kChunkBytes));
    }
    if (r.md5) job.sink->md5 = std::make_unique<Md5Digest>();
    if (!r.saveToFile.empty()) {
      job.sink->tempPath = r.saveToFile + ".download";
      job.sink->fd = ::open(job.sink->tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (job.sink->fd < 0) {
        job.response.error = "cannot write " + job.sink->tempPath;
        return false;
      }
    }
    return true;
  }

  // Worker thread: fills the response. With a digest or a file the stages
  // finish them after the body's last chunk, and the last stage hands the
  // response to the main thread.
  void Complete(std::unique_ptr<Job> job, CURLcode result, const std::string& failure = {}) {
    HttpResponse& resp = job->response;
    if (job->easy) {
      long status = 0;
      curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status);
      resp.status = status;
    }
    if (!failure.empty()) {
      resp.error = failure;
    } else if (job->tooLarge) {
      resp.error = "the reply is larger than " + std::to_string(job->request.maxBodyBytes) + " bytes";
    } else if (job->sink && job->sink->writeFailed) {
      resp.error = "cannot write " + job->sink->tempPath;
    } else if (result == CURLE_ABORTED_BY_CALLBACK && job->progress->cancel) {
      resp.error = "cancelled";
    } else if (result != CURLE_OK) {
      resp.error = job->errorText[0] ? job->errorText : curl_easy_strerror(result);
    } else if (SchemeOf(job->request.url) != "file" && (resp.status < 200 || resp.status > 299)) {
      resp.error = "HTTP " + std::to_string(resp.status);
    }
    resp.ok = resp.error.empty();
    resp.bodyBytes = job->bodyBytes;
    job->progress->received = job->bodyBytes;
    job->ReleaseTransport();
    if (!job->sink) return Deliver(*job);

    // Only a whole body goes on; the rest of a failed one is dropped.
    if (resp.ok) job->HandOn();
    job->pending = std::string();
    std::shared_ptr<Job> shared(std::move(job));
    shared->stages->hasher.Post([shared] {
      HttpResponse& r = shared->response;
      if (r.ok && shared->sink->md5) r.md5 = shared->sink->md5->FinishHex();
      if (shared->sink->fd < 0) return Deliver(*shared);
      shared->stages->writer.Post([shared] {
        FinishFile(*shared);
        Deliver(*shared);
        StartWriteBack(*shared->sink);
      });
    });
  }

  // Writer thread, after the body's last chunk: the file takes its place
  // only when the whole body arrived and was written; a failed one is gone
  // before the main thread hears of it.
  static void FinishFile(Job& job) {
    HttpResponse& resp = job.response;
    BodySink& sink = *job.sink;
    std::error_code ec;
    if (resp.ok && sink.writeFailed) resp.error = "cannot write " + sink.tempPath;
    if (resp.error.empty()) {
      std::filesystem::rename(sink.tempPath, job.request.saveToFile, ec);
      if (ec) resp.error = "cannot write " + job.request.saveToFile + ": " + ec.message();
    }
    if (!resp.error.empty()) {
      resp.ok = false;
      resp.md5.clear();
      ::close(sink.fd);
      sink.fd = -1;
      std::filesystem::remove(sink.tempPath, ec);
    }
  }

  // Writer thread, once the main thread has the response: the disk write
  // starts now, while the next transfer runs, so that a later sync of the
  // file system has little left to wait for. (A local file system reports
  // a write error at the write or at that sync, not at close.)
  static void StartWriteBack(BodySink& sink) {
    if (sink.fd < 0) return;
    ::sync_file_range(sink.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(sink.fd);
    sink.fd = -1;
  }

  static void Deliver(Job& job) {
    job.response.seconds = std::chrono::duration<double>(Clock::now() - job.started).count();
    auto deliver = [source = job.source, inFlight = job.inFlight, resp = std::move(job.response)]() mutable {
      --*inFlight;
      source.SetResult(std::move(resp));
    };
    if (job.tracked)
      job.queue->PostTracked(std::move(deliver));
    else
      job.queue->Post(std::move(deliver));
  }

  void Loop() {
    std::vector<std::unique_ptr<Job>> active;
    for (;;) {
      std::vector<std::unique_ptr<Job>> fresh;
      bool stopping;
      {
        std::lock_guard lock(mutex_);
        fresh.swap(pending_);
        stopping = stopping_;
      }
      for (auto& job : fresh) {
        if (stopping || !Setup(*job)) {
          // Copied out because the job, and the error text in it, is moved into Complete in the
          // next statement.
          std::string why = stopping ? std::string("cancelled") : job->response.error;
          Complete(std::move(job), CURLE_OK, why);
          continue;
        }
        curl_multi_add_handle(multi_, job->easy);
        active.push_back(std::move(job));
      }
      if (stopping) {
        for (auto& job : active) {
          curl_multi_remove_handle(multi_, job->easy);
          Complete(std::move(job), CURLE_OK, "cancelled");
        }
        return;
      }
      // Cancelled transfers that curl is not currently calling back for.
      for (auto& job : active) {
        if (job && job->progress->cancel) {
          curl_multi_remove_handle(multi_, job->easy);
          Complete(std::move(job), CURLE_OK, "cancelled");
        }
      }
      // Complete took these jobs and left null pointers behind. Erasing them after the loop keeps
      // the loop's iterators valid.
      std::erase(active, nullptr);

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // The message belongs to curl and becomes invalid once its handle is removed, so both
        // values are read before that.
        CURL* easy = msg->easy_handle;
        CURLcode result = msg->data.result;
        curl_multi_remove_handle(multi_, easy);
        for (auto& job : active) {
          if (job && job->easy == easy) {
            Complete(std::move(job), result);
            break;
          }
        }
      }
      std::erase(active, nullptr);
      // Wakes for network activity, for new requests (curl_multi_wakeup),
      // and at least every 100 ms to see cancellations.
      curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    }
  }

  HttpClientSettings settings_;
  CURLM* multi_ = nullptr;
  std::thread worker_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Job>> pending_;
  bool stopping_ = false;
  std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
  // Made by the worker thread for the first download that needs them.
  std::unique_ptr<Stages> stages_;
};

}  // namespace

std::shared_ptr<HttpClient> MakeCurlHttpClient(HttpClientSettings settings) {
  // curl's global setup must happen once, before other curl calls; call_once also makes clients
  // created at the same time on two threads wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
  return std::make_shared<CurlHttpClient>(std::move(settings));
}

}  // namespace lab
