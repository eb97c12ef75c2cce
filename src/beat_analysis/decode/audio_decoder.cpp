#include "beat_analysis/decode/audio_decoder.hpp"

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "beat_analysis/decode/ffmpeg_handles.hpp"
#include "beat_analysis/decode/file_source.hpp"
#include "beat_analysis/decode/planar_float.hpp"

namespace corvalane::decode {
namespace {

Error av_failure(int code) { return Error{av_error_text(code)}; }

// FFmpeg's own log would put a line on standard error for every damaged
// packet we skip on purpose.
void quiet_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// A track names one file: formats that would open others (playlists,
// concatenation lists) may not, so a file in a crate can reach neither the
// rest of the disk nor the network. Some open through the context's io_open;
// others open a nested context, which inherits the protocol whitelist.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct OpenedTrack {
  std::unique_ptr<FileStream> file;
  FormatHandle format;
  CodecHandle codec;
  int stream_index = -1;
};

Status open_track(const std::filesystem::path& path, OpenedTrack& track) {
  auto file = FileStream::open(path);
  if (!file) return std::move(file).take_error();
  track.file = std::move(file).value();

  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) return av_failure(AVERROR(ENOMEM));
  format->pb = track.file->context();
  format->io_open = refuse_nested_open;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "none", 0);  // no protocol has that name
  // The path goes along as the prober's hint: its extension weighs in.
  const int opened = avformat_open_input(&format, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return av_failure(opened);  // FFmpeg freed the context
  track.format.reset(format);
  if (const int found = avformat_find_stream_info(format, nullptr); found < 0) return av_failure(found);

  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return Error{"no supported audio track"};
  const AVCodecParameters* parameters = format->streams[index]->codecpar;
  if (parameters == nullptr || parameters->codec_id == AV_CODEC_ID_NONE) {
    return Error{"audio track has no codec parameters"};
  }
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (decoder == nullptr) return av_failure(AVERROR_DECODER_NOT_FOUND);
  track.codec.reset(avcodec_alloc_context3(decoder));
  if (!track.codec) return av_failure(AVERROR(ENOMEM));
  if (const int copied = avcodec_parameters_to_context(track.codec.get(), parameters); copied < 0) {
    return av_failure(copied);
  }
  track.codec->pkt_timebase = format->streams[index]->time_base;
  // Decoders that can (FLAC, ALAC) work on two frames at once: FLAC decodes
  // about a quarter faster; the others ignore it.
  track.codec->thread_count = 2;
  if (const int ready = avcodec_open2(track.codec.get(), decoder, nullptr); ready < 0) return av_failure(ready);
  track.stream_index = index;
  return {};
}

StreamInfo stream_info(const OpenedTrack& track) {
  const AVStream* stream = track.format->streams[track.stream_index];
  StreamInfo info;
  info.sample_rate = stream->codecpar->sample_rate;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    info.duration_seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  } else if (track.format->duration != AV_NOPTS_VALUE && track.format->duration > 0) {
    info.duration_seconds = static_cast<double>(track.format->duration) / AV_TIME_BASE;
  }
  return info;
}

// Damaged input is a packet-level problem; running out of memory is not.
bool ends_decoding(int code) { return code == AVERROR(ENOMEM); }

class DecodeLoop {
 public:
  DecodeLoop(OpenedTrack& track, AudioSink& sink) : track_(track), sink_(sink) {}

  Status run() {
    PacketHandle packet(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet || !frame_) return av_failure(AVERROR(ENOMEM));
    for (;;) {
      const int read = av_read_frame(track_.format.get(), packet.get());
      if (read == AVERROR_EOF) break;
      if (read < 0) return av_failure(read);
      if (packet->stream_index != track_.stream_index) {
        av_packet_unref(packet.get());
        continue;
      }
      const int sent = avcodec_send_packet(track_.codec.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0 && ends_decoding(sent)) return av_failure(sent);
      if (auto drained = drain(); !drained) return drained;
    }
    // End of input: the decoder gives back the frames it still holds.
    if (avcodec_send_packet(track_.codec.get(), nullptr) >= 0) {
      if (auto drained = drain(); !drained) return drained;
    }
    if (!decoded_any_) return Error{"no decodable audio"};
    return {};
  }

 private:
  Status drain() {
    for (;;) {
      const int received = avcodec_receive_frame(track_.codec.get(), frame_.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
      if (received < 0) {
        if (ends_decoding(received)) return av_failure(received);
        continue;  // this packet's output is damaged: go on with the next
      }
      decoded_any_ = true;
      auto delivered = deliver();
      av_frame_unref(frame_.get());
      if (!delivered) return delivered;
    }
  }

  Status deliver() {
    auto audio = planar_.view(*frame_);
    if (!audio) return std::move(audio).take_error();
    if (audio->channel_count < 1 || audio->frames == 0) return {};  // nothing to hand on
    return sink_.write(*audio);
  }

  OpenedTrack& track_;
  AudioSink& sink_;
  FrameHandle frame_;
  PlanarFloat planar_;
  bool decoded_any_ = false;
};

}  // namespace

Status decode_audio_file(const std::filesystem::path& path, AudioSink& sink) {
  quiet_ffmpeg_log();
  OpenedTrack track;
  if (auto opened = open_track(path, track); !opened) return opened;
  if (auto started = sink.start(stream_info(track)); !started) return started;
  DecodeLoop loop(track, sink);
  return loop.run();
}

}  // namespace corvalane::decode
