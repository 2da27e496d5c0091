// The player's start-up, per-movie set-up, polling message loop, per-frame routine, window
// message handling and shutdown.
#include "player/main_loop.h"

#include <algorithm>

#include "base/clock.h"
#include "base/flags.h"
#include "base/last_error.h"
#include "core/frame_copy.h"
#include "core/movie.h"
#include "core/sound_feed.h"
#include "core/stepping.h"
#include "display/display_buffer.h"
#include "display/display_mode.h"
#include "platform/desktop.h"
#include "platform/system.h"
#include "platform/time.h"
#include "platform/window.h"
#include "player/closing_card.h"
#include "player/decode_workers.h"
#include "player/embedded.h"
#include "player/screen_saver.h"
#include "player/statistics.h"
#include "player/statistics_font.h"
#include "player/statistics_line.h"
#include "player/version_check.h"
#include "sound/dsound_driver.h"
#include "sound/null_driver.h"
#include "sound/waveout_driver.h"

namespace vorn {

std::string MovieTitle(std::string_view name) {
  const size_t cut = name.find_last_of(":\\/");
  const std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return std::string(last) + TITLE_SUFFIX;
}

std::string WithDefaultExtension(std::string_view name, bool slash_separates) {
  const size_t cut = name.find_last_of(slash_separates ? ":\\/" : ":\\");
  const size_t from = cut == std::string_view::npos ? 0 : cut + 1;
  std::string result(name);
  if (name.find('.', from) == std::string_view::npos) result += ".vrn";
  return result;
}

namespace {

using platform::MessageKind;

// The longest wait for a movie's sound to play out after its last frame: more than any device's
// buffer holds.
constexpr uint32_t PLAY_OUT_LIMIT_MS = 1000;
using platform::WindowMessage;

// Display options that interlace the picture with black lines.
bool InterlacedOption(uint32_t option) {
  return option == 2 || option == 5 || option == 6;
}

class Player {
 public:
  explicit Player(const PlayerEnvironment& environment)
      : env_(environment),
        windows_(environment.windows ? environment.windows : platform::SystemWindows()),
        desktop_(environment.desktop ? environment.desktop : platform::SystemDesktop()) {}

  int32_t Main(std::string_view command_line) {
    StartDecodeWorkers(platform::ProcessorCount());

    // A screen saver takes its switches from the program alone: its command line holds the verb.
    saver_.screensaver_mode = IsScreenSaverName(desktop_->ProgramFileName()) ? 1 : 0;
    std::string line = BuildCommandLine(env_.switch_text, command_line,
                                        saver_.screensaver_mode != SCREENSAVER_NONE);
    CancelSwitches(&line);
    SwitchContext context;
    context.is_screensaver = saver_.screensaver_mode != SCREENSAVER_NONE;
    platform::WindowFacts* facts = CurrentDisplaySystem()->window;
    if (facts) {
      context.screen_width = facts->SystemMetric(platform::Metric::SCREEN_WIDTH);
      context.screen_height = facts->SystemMetric(platform::Metric::SCREEN_HEIGHT);
    }
    context.saved = env_.saved;
    ParseSwitches(&line, &settings_, context);
    if (context.is_screensaver && !StartScreenSaver(command_line)) return 0;
    // The display mode asked for with /D, used by the first buffer that changes the mode.
    if (settings_.BufferOpenOptions & BUFFER_CHANGE_MODE) {
      SetDisplayModeRequest(static_cast<uint32_t>(settings_.mode_width),
                            static_cast<uint32_t>(settings_.mode_height),
                            static_cast<uint32_t>(settings_.mode_depth));
    }
    if (NeedsHelp(line)) {
      windows_->ShowBox(nullptr, HelpText().c_str(), HELP_TITLE,
                        platform::BoxIcon::INFORMATION_ICON);
      return 1;
    }

    platform::WindowStyle style;
    style.caption = settings_.window_style == 0;
    style.frame = settings_.window_style != 2;
    style.topmost = settings_.topmost != 0;
    style.hidden_cursor = settings_.hide_cursor != 0;
    style = ScreenSaverWindowStyle(saver_, style);
    window_ = windows_->OpenWindow(PLAYER_TITLE, 32, 32, style);
    if (!window_) {
      windows_->ShowBox(nullptr, WINDOW_ERROR_TEXT, WINDOW_ERROR_TITLE,
                        platform::BoxIcon::ERROR_ICON);
      return 1;
    }
    SetBufferWindow(window_);
    windows_->SetMoveFilter(window_, AlignProposedMove, this);

    SoundSystemEntry driver = env_.sound_driver;
    if (!driver) driver = settings_.use_waveout ? WaveOutSoundEntry : DirectSoundEntry;
    if (!SelectSoundDriver(driver) && env_.null_sound_fallback) UseNullSound();

    name_list_ = line;
    working_line_ = line;
    std::string name;
    TakeFileName(&name, &working_line_);
    if (!working_line_.empty()) {
      list_loops_ = settings_.loop_count;
      settings_.loop_count = 1;
    }
    for (;;) {
      if (!StartMovie(name)) return 1;
      if (Run()) return Shutdown();
      // The next movie of the list.
      CloseCurrentMovie();
      TakeFileName(&name, &working_line_);
    }
  }

 private:
  void Sleep(uint32_t ms) const {
    if (env_.sleep) {
      env_.sleep(ms);
    } else {
      platform::SleepMs(ms);
    }
  }

  std::string TakeName(const std::string& name) const {
    return env_.argument_names ? DecodeArgumentName(name) : name;
  }

  // The verb of a screen saver; false when the program ends here (exit code 0).
  bool StartScreenSaver(std::string_view command_line) {
    saver_.screensaver_mode = ScreenSaverVerb(command_line);
    if (saver_.screensaver_mode == SCREENSAVER_NONE) return false;
    if (saver_.screensaver_mode == SCREENSAVER_CONFIGURE) {
      windows_->ShowBox(nullptr, NO_SETTINGS_TEXT, PLAYER_TITLE,
                        platform::BoxIcon::INFORMATION_ICON);
      return false;
    }
    int32_t width = 0, height = 0;
    if (saver_.Preview()) {
      desktop_->SystemWindowClientSize(static_cast<uint64_t>(saver_.screensaver_mode), &width,
                                       &height);
    }
    ApplyScreenSaverStartUp(&saver_, &settings_, Clock(), width, height);
    return true;
  }

  // Input that ends the screen saver: it pauses, and in run mode carries on when the password
  // is not given; otherwise it quits as Esc does.
  void EndScreenSaver() {
    Pause(movie_, 1);
    if (saver_.screensaver_mode == SCREENSAVER_RUN && !CheckPassword(&saver_, desktop_, window_)) {
      Pause(movie_, user_paused_);
      return;
    }
    Quit();
  }

  // The new-version reminder before a movie opens by name; true when the user chose to look for
  // a new version.
  bool ChoseNewVersionCheck() {
    if (!ToolSuiteInstalled(desktop_, desktop_->ProgramFileName())) return false;
    VersionCheckContext check;
    check.desktop = desktop_;
    check.saved = env_.saved;
    check.windows = windows_;
    check.owner = window_;
    check.sleep = env_.sleep;
    return VersionCheck(check) != 0;
  }

  void UseNullSound() {
    SelectSoundDriver(NullSoundEntry);
    null_sound_ = true;
  }

  // The per-movie steps up to the message loop; false when the program has ended with code 1.
  bool StartMovie(const std::string& encoded) {
    if (!OpenNamedMovie(encoded)) return false;
    if (env_.null_sound_fallback && !null_sound_ && movie_->track_count > 0 &&
        movie_->open_track_count == 0) {
      // No sound device opened: the movie opens again with its sound on the null driver.
      CloseOpenedMovie();
      UseNullSound();
      if (!OpenNamedMovie(encoded)) return false;
    }
    return SetUpMovie();
  }

  // Opens the movie with the pending settings; false (with the error shown and everything closed)
  // when it does not open.
  bool OpenNamedMovie(const std::string& encoded) {
    if (settings_.frame_rate_num != -1 && settings_.frame_rate_den != -1) {
      SetOpenFrameRate(static_cast<uint32_t>(settings_.frame_rate_num),
                       static_cast<uint32_t>(settings_.frame_rate_den));
    }
    if (settings_.sound_track != 0) {
      const uint32_t id = static_cast<uint32_t>(settings_.sound_track);
      SetOpenTracks(1, &id);
    }
    if (settings_.read_speed != 0) SetOpenReadSpeed(static_cast<uint32_t>(settings_.read_speed));
    if (settings_.read_buffer_size != -1) {
      SetOpenReadBufferSize(static_cast<uint32_t>(settings_.read_buffer_size));
    }

    const std::string name = TakeName(encoded);
    if (IsEmbeddedName(name)) {
      embedded_ = OpenEmbedded(name, settings_.open_flags, env_.program_path);
      movie_ = embedded_.movie;
    } else {
      if (ChoseNewVersionCheck()) {
        EndAtOnce();
        return false;
      }
      const std::string path = WithDefaultExtension(name, env_.argument_names);
      movie_ = OpenMovie(path.c_str(), settings_.open_flags);
      if (movie_) windows_->SetTitle(window_, MovieTitle(name).c_str());
    }
    if (!movie_) {
      const std::string text = LastError();
      windows_->ShowBox(window_, text.c_str(), ERROR_TITLE, platform::BoxIcon::ERROR_ICON);
      EndAtOnce();
      return false;
    }
    return true;
  }

  // The rest of the per-movie steps: the first decode, the output size, the buffer, the window.
  bool SetUpMovie() {
    StartDecode(movie_);

    const OutputSize out = ComputeMovieOutputSize(&settings_, movie_->width, movie_->height);
    if ((movie_->flags & DISPLAY_OPTION_MASK) == 0) {
      const bool double_width = out.width == 2 * movie_->width;
      const bool double_height = out.height == 2 * movie_->height;
      const bool same_width = out.width == movie_->width;
      const bool same_height = out.height == movie_->height;
      uint32_t option = 0;
      if (same_width && double_height) option = 1;
      if (double_width && same_height) option = 3;
      if (double_width && double_height) option = 4;
      if (option != 0) {
        settings_.BufferOpenOptions &= ~BUFFER_STRETCH_MASK;
        if (option != 3) movie_->height *= 2;
        if (option != 1) movie_->width *= 2;
        movie_->flags |= option << DISPLAY_OPTION_SHIFT;
      }
    }
    if (settings_.black_background || settings_.show_stats) nothing_shown_ = false;

    SetBufferOpenOptions(settings_.BufferOpenOptions);
    buffer_ = OpenBuffer(movie_->width, movie_->height);
    if (spare_buffer_) {
      CloseBuffer(spare_buffer_);
      spare_buffer_ = nullptr;
      if (!buffer_) buffer_ = OpenBuffer(movie_->width, movie_->height);
    }
    if (!buffer_) {
      windows_->ShowWindow(window_, false);
      const std::string text = LastError();
      windows_->ShowBox(window_, text.c_str(), ERROR_TITLE, platform::BoxIcon::ERROR_ICON);
      EndAtOnce();
      return false;
    }
    SetDisplaySize(out.width, buffer_, out.height);
    PlaceWindow(out);
    windows_->ShowWindow(window_, true);
    UpdatePosition(buffer_, settings_.pos_x, settings_.pos_y);
    interlaced_option_ =
        InterlacedOption((movie_->flags & DISPLAY_OPTION_MASK) >> DISPLAY_OPTION_SHIFT);
    // An interlaced picture leaves every other line alone: the video's rectangle is painted black
    // once.
    if (interlaced_option_) Paint();
    if (saver_.screensaver_mode == SCREENSAVER_RUN) {
      desktop_->TellScreenSaverRunning(true);
      saver_.told_running = true;
    }
    if (!timer_period_) platform::BeginTimerPeriod();
    timer_period_ = true;
    return true;
  }

  void PlaceWindow(const OutputSize& out) {
    platform::WindowFacts* facts = CurrentDisplaySystem()->window;
    const int32_t screen_width =
        facts ? facts->SystemMetric(platform::Metric::SCREEN_WIDTH) : int32_t{0};
    const int32_t screen_height =
        facts ? facts->SystemMetric(platform::Metric::SCREEN_HEIGHT) : int32_t{0};
    int32_t window_width = static_cast<int32_t>(buffer_->window_width);
    int32_t window_height = static_cast<int32_t>(buffer_->window_height);
    if (settings_.show_stats && !settings_.black_background) {
      // A centred window is centred at its size with the statistics band.
      const StatsBandLayout layout =
          LayOutStatsBand(static_cast<int32_t>(out.width), static_cast<int32_t>(out.height), 0, 0,
                          FontTextWidth(STATS_TEMPLATE), FONT_LINE_HEIGHT);
      window_width = layout.client_width + static_cast<int32_t>(buffer_->frame_width);
      window_height = layout.client_height + static_cast<int32_t>(buffer_->frame_height);
    }
    int32_t x = settings_.pos_x, y = settings_.pos_y;
    if (x == POS_CENTRE) {
      x = screen_width < window_width ? -buffer_->border_x
                                      : ((screen_width - window_width) / 2) & ~3;
    }
    if (y == POS_CENTRE) {
      y = screen_height < window_height ? -buffer_->border_y : (screen_height - window_height) / 2;
    }
    if (settings_.black_background) {
      settings_.pos_x = x;
      settings_.pos_y = y;
      AlignWindowPosition(&settings_.pos_x, &settings_.pos_y);
      SizeWindow(screen_width, -buffer_->border_x, -buffer_->border_y, screen_height);
    } else {
      settings_.pos_x = 0;
      settings_.pos_y = 0;
      SizeWindow(static_cast<int32_t>(out.width), x, y, static_cast<int32_t>(out.height));
    }
  }

  // Moves and sizes the window (client size w x h); with the statistics line a band of one text
  // line goes above the video, the window widened to hold the line and the video moved below it.
  void SizeWindow(int32_t w, int32_t x, int32_t y, int32_t h) {
    if (settings_.show_stats) {
      const StatsBandLayout layout = LayOutStatsBand(
          w, h, settings_.pos_x, settings_.pos_y, FontTextWidth(STATS_TEMPLATE), FONT_LINE_HEIGHT);
      stats_band_ = {layout.band_left, layout.band_top, layout.band_right, layout.band_bottom};
      settings_.pos_x = layout.pos_x;
      settings_.pos_y = layout.pos_y;
      w = layout.client_width;
      h = layout.client_height;
    }
    windows_->PlaceWindow(window_, x, y, w, h);
    window_x_ = x, window_y_ = y;
    client_width_ = w, client_height_ = h;
  }

  // The outer window position (x, y) with the video's screen position put through
  // AlignWindowPosition (the alignment the display wants for fast copies, and a primary surface
  // kept on the screen): the window moves by as much as the video had to.
  void AlignWindow(int32_t* x, int32_t* y) const {
    int32_t video_x = *x + settings_.pos_x, video_y = *y + settings_.pos_y;
    AlignWindowPosition(&video_x, &video_y);
    *x = video_x - settings_.pos_x, *y = video_y - settings_.pos_y;
  }

  // A window about to move (systems that tell of a move before it happens): the proposed outer
  // position is aligned, so that the window never stops where the video would be misplaced.
  static void AlignProposedMove(void* context, int32_t* x, int32_t* y) {
    const Player* player = static_cast<const Player*>(context);
    if (player->buffer_) player->AlignWindow(x, y);
  }

  // A window moved by the user (or the system), seen after the move: it is moved on to the
  // aligned position. A move to where the window already is changes nothing.
  void AlignMovedWindow(const WindowMessage& moved) {
    const int32_t x = moved.x - buffer_->border_x, y = moved.y - buffer_->border_y;
    if (x == window_x_ && y == window_y_) return;
    window_x_ = x, window_y_ = y;
    AlignWindow(&window_x_, &window_y_);
    if (window_x_ != x || window_y_ != y) {
      windows_->PlaceWindow(window_, window_x_, window_y_, client_width_, client_height_);
    }
  }

  // The message loop; true when the program is to shut down, false for the next movie.
  bool Run() {
    int32_t idle = 0;
    for (;;) {
      WindowMessage message;
      if (windows_->TakeMessage(&message)) {
        if (message.kind == MessageKind::QUIT) return true;
        Handle(message);
        continue;
      }
      if (saver_.screensaver_grace != 0) {
        // A preview starts playing (and takes input) only after its grace time.
        if (Clock() - saver_.screensaver_grace >= PREVIEW_GRACE_MS) saver_.screensaver_grace = 0;
        Sleep(1);
        continue;
      }
      const int32_t wait = ShouldWait(movie_);
      if (PlayingOut()) {
        idle += 1;
      } else if ((wait == 1 && quit_request_ != 1) || closing_) {
        idle += 1;
      } else {
        if (finished_ || quit_request_ == 1) {
          finished_ = false;
          quit_request_ = 0;
          Pause(movie_, 1);
          if (!working_line_.empty()) return false;
          if (--list_loops_ != 0) {
            working_line_ = name_list_;
            return false;
          }
          ShowClosingCard();
        }
        if (!PerFrame()) idle += 1;
      }
      if (user_paused_ || (!focused_ && !settings_.keep_playing_unfocused)) idle += 5;
      if (idle > 0) {
        const uint32_t start = Clock();
        const int32_t step = std::min(idle, 10);
        Sleep(static_cast<uint32_t>(step));
        idle = std::max(step - static_cast<int32_t>(Clock() - start), -100);
      }
      if ((end_card_ && static_cast<int32_t>(Clock() - end_card_deadline_) > 0) || !movie_ ||
          quit_request_ == 2) {
        closing_ = true;
        DestroyPlayerWindow();
      }
    }
  }

  // After the movie's last frame the sound its devices still hold is played out before the movie
  // closes (at most PLAY_OUT_LIMIT_MS, for a device that stopped playing): true while the loop is
  // to wait for it. A quit (Esc) ends the wait at once; a skipped movie does not wait.
  // A device counts sound as played once the system's mixer has taken it, and the system still
  // holds its own output latency, which no driver reports: after the devices held sound, the wait
  // goes on for PLAY_OUT_TAIL_MS once they are empty, so that the last of it is heard.
  bool PlayingOut() {
    if (!played_to_end_) return false;
    if (movie_ && quit_request_ == 0 && !end_card_) {
      const uint32_t now = Clock();
      if (!playing_out_) {
        play_out_start_ = now;
        sound_held_ = false;
      }
      playing_out_ = true;
      if (now - play_out_start_ < PLAY_OUT_LIMIT_MS && HeldSoundMs(movie_) > 0) {
        sound_held_ = true;
        last_held_ = now;
        return true;
      }
      if (sound_held_ && now - last_held_ < PLAY_OUT_TAIL_MS) return true;
    }
    played_to_end_ = playing_out_ = false;
    return false;
  }

  // Shows the next frame; false when no frame was completed (the loop then idles).
  bool PerFrame() {
    if (!movie_) return false;
    // A movie of one frame that repeats (the closing card, or /L) has nothing left to decode
    // after its first showing: the frame stays on the screen and the loop sleeps instead of
    // showing it again on every pass.
    const bool decoding = movie_->app_job_a || movie_->app_job_b;
    if (!FinishDecode(movie_)) return true;
    if (movie_->current_frame == static_cast<int32_t>(movie_->frame_count)) {
      if (--settings_.loop_count == 0) {
        finished_ = true;
        played_to_end_ = true;
      } else {
        AdvanceFrame(movie_);
      }
    } else {
      AdvanceFrame(movie_);
    }
    nothing_shown_ = false;
    StartDecode(movie_);
    if (!decoding) {
      if (user_paused_) Pause(movie_, 1);
      return false;
    }
    if (!buffer_) return true;
    if (LockBuffer(buffer_)) {
      CopyToBuffer(movie_, buffer_->bits, buffer_->pitch, buffer_->height, movie_->width,
                   movie_->height, buffer_->flags | settings_.copy_flags);
      settings_.copy_flags &= ~COPY_ALL;
      UnlockBuffer(buffer_);
    }
    const int32_t n = DirtyRects(movie_, buffer_->flags);
    BufferRect rects[8];
    for (int32_t i = 0; i < n && i < 8; ++i) {
      const DirtyRect& d = movie_->dirty_rect[i];
      rects[i] = BufferRect{d.x, d.y, d.width, d.height};
    }
    BlitBuffer(rects, static_cast<uint32_t>(std::max(n, 0)));
    if (settings_.show_stats) DrawStatsLine();
    if (user_paused_) Pause(movie_, 1);
    return true;
  }

  void DrawStatsLine() {
    const RecentStats stats = CollectRecentStats(movie_, Clock());
    stats_line_.Draw(window_, stats_band_, StatsLineText(stats));
  }

  // Paints the client area: black around the video (all of it black for an interlaced picture,
  // whose black lines the frame copies leave alone; nothing before the first frame, so that a
  // window that has shown nothing yet does not flash black), then the whole picture and the
  // statistics line again.
  void Paint() {
    if (!nothing_shown_) {
      platform::Rect client = {0, 0, client_width_, client_height_};
      platform::WindowFacts* facts = CurrentDisplaySystem()->window;
      if (facts) facts->GetClientRect(window_, &client);
      if (buffer_ && !interlaced_option_) {
        const platform::Rect video = {
            buffer_->client_x, buffer_->client_y,
            buffer_->client_x + static_cast<int32_t>(buffer_->display_width),
            buffer_->client_y + static_cast<int32_t>(buffer_->display_height)};
        FillBlackAround(client, video);
      } else {
        FillBlack(client);
      }
    }
    settings_.copy_flags |= COPY_ALL;
    if (buffer_) BlitBuffer(nullptr, 0);
    // The black fill covered the statistics band: its line goes back at once, not with the next
    // frame (which a paused movie does not show).
    if (settings_.show_stats) stats_line_.Repaint(window_);
  }

  // Fills the client area outside `video` black: the rows above and below it, and the columns
  // left and right of it between them.
  void FillBlackAround(const platform::Rect& client, const platform::Rect& video) {
    const int32_t top = std::clamp(video.top, client.top, client.bottom);
    const int32_t bottom = std::clamp(video.bottom, top, client.bottom);
    const int32_t left = std::clamp(video.left, client.left, client.right);
    const int32_t right = std::clamp(video.right, left, client.right);
    FillBlack({client.left, client.top, client.right, top});
    FillBlack({client.left, bottom, client.right, client.bottom});
    FillBlack({client.left, top, left, bottom});
    FillBlack({right, top, client.right, bottom});
  }

  void FillBlack(const platform::Rect& rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    CurrentDisplaySystem()->gdi->FillBlack(window_, rect);
  }

  void FillWindowBlack() {
    platform::Rect client = {0, 0, client_width_, client_height_};
    platform::WindowFacts* facts = CurrentDisplaySystem()->window;
    if (facts) facts->GetClientRect(window_, &client);
    FillBlack(client);
  }

  // The end of the list: the finished movie is replaced by the closing card, centred in the
  // window for CLOSING_CARD_MS. Without a card (or one that does not open) the window closes at
  // once.
  void ShowClosingCard() {
    CollectSummaryOnce();
    VornMovie* card = OpenClosingCard(env_.closing_card ? env_.closing_card() : ClosingCardImage());
    CloseOpenedMovie();
    end_card_ = true;
    if (!card) {
      end_card_deadline_ = 0;
      return;
    }
    movie_ = card;
    StartDecode(movie_);
    settings_.loop_count = -1;  // the single frame repeats
    end_card_deadline_ = Clock() + CLOSING_CARD_MS;
    settings_.show_stats = 0;
    user_paused_ = 0;

    if (!buffer_ || buffer_->width < card->width || buffer_->height < card->height) {
      if ((settings_.BufferOpenOptions & BUFFER_CHANGE_MODE) &&
          (settings_.screen_width < static_cast<int32_t>(card->width) ||
           settings_.screen_height < static_cast<int32_t>(card->height))) {
        // A display mode too small for the card: back to the desktop's mode first.
        settings_.BufferOpenOptions &= ~BUFFER_CHANGE_MODE;
        CloseBuffer(buffer_);
        buffer_ = nullptr;
        settings_.black_background = 0;
      }
      SetBufferOpenOptions(settings_.BufferOpenOptions);
      VornBuffer* card_buffer = OpenBuffer(card->width, card->height);
      if (!card_buffer) {
        // The loop ends the program: there is no movie.
        CloseOpenedMovie();
        return;
      }
      if (buffer_) CloseBuffer(buffer_);
      buffer_ = card_buffer;
      if (!settings_.black_background) {
        const int32_t x =
            (static_cast<int32_t>(buffer_->screen_width) - static_cast<int32_t>(card->width)) / 2;
        const int32_t y =
            (static_cast<int32_t>(buffer_->screen_height) - static_cast<int32_t>(card->height)) / 2;
        settings_.pos_x = settings_.pos_y = 0;
        SizeWindow(static_cast<int32_t>(card->width), x, y, static_cast<int32_t>(card->height));
      }
    } else {
      ClearBuffer();
    }
    SetDisplaySize(buffer_->width, buffer_, buffer_->height);
    const CardPosition at =
        CentreClosingCard(settings_.pos_x, settings_.pos_y, buffer_->width, buffer_->height);
    settings_.pos_x = at.x;
    settings_.pos_y = at.y;
    UpdatePosition(buffer_, settings_.pos_x, settings_.pos_y);
    // The whole window black, after any change of its size, with the card drawn over it from the
    // next frame on.
    FillWindowBlack();
  }

  void Handle(const WindowMessage& message) {
    if (saver_.screensaver_mode != SCREENSAVER_NONE) {
      const ScreenSaverInput input = ClassifyScreenSaverInput(&saver_, message);
      if (input == ScreenSaverInput::END) EndScreenSaver();
      if (input != ScreenSaverInput::NOT_MINE) return;
    }
    switch (message.kind) {
      case MessageKind::CLOSE:
        DestroyPlayerWindow();
        break;
      case MessageKind::SET_FOCUS:
        if (!settings_.keep_playing_unfocused) Pause(movie_, user_paused_);
        focused_ = true;
        break;
      case MessageKind::KILL_FOCUS:
        if (!settings_.keep_playing_unfocused) Pause(movie_, 1);
        focused_ = false;
        break;
      case MessageKind::PAINT:
        Paint();
        break;
      case MessageKind::MOVED:
        if (buffer_) {
          AlignMovedWindow(message);
          UpdatePosition(buffer_, settings_.pos_x, settings_.pos_y);
        }
        break;
      case MessageKind::SIZED:
        if (buffer_) UpdatePosition(buffer_, settings_.pos_x, settings_.pos_y);
        break;
      case MessageKind::BUTTON_UP:
        // A click on the closing card opens the maker's web site.
        if (end_card_ && message.code == platform::BUTTON_LEFT) {
          desktop_->OpenAddress(ClosingCardLink().c_str());
        }
        break;
      case MessageKind::CHAR:
        HandleChar(message.code);
        break;
      default:
        break;
    }
  }

  void HandleChar(uint32_t c) {
    if (c == platform::CHAR_ENTER) {
      if (!(settings_.disabled_controls & 1)) Pause(movie_, 0);
    } else if (c == ' ') {
      if (!(settings_.disabled_controls & 1)) {
        user_paused_ = user_paused_ ? 0 : -1;
        Pause(movie_, user_paused_);
      }
    } else if (c == platform::CHAR_ESCAPE) {
      if (!(settings_.disabled_controls & 4)) Quit();
    } else if (c == '.') {
      if (!(settings_.disabled_controls & 2) && !end_card_) {
        finished_ = true;
        played_to_end_ = false;  // no waiting for the sound of a movie skipped
      }
    }
  }

  void Quit() {
    list_loops_ = 1;
    working_line_.clear();
    if (end_card_) {
      quit_request_ = 2;
    } else {
      quit_request_ = 1;
      CollectSummaryOnce();
    }
    Pause(movie_, 0);
  }

  void CollectSummaryOnce() {
    if (movie_ && buffer_) {
      summary_ = CollectSummary(movie_, Clock());
      have_summary_ = true;
    }
  }

  // The window goes away; the program ends with the QUIT message that follows.
  void DestroyPlayerWindow() {
    if (window_destroyed_) return;
    window_destroyed_ = true;
    windows_->ShowWindow(window_, false);
    windows_->PostQuit();
  }

  void CloseOpenedMovie() {
    if (!movie_) return;
    if (embedded_.movie == movie_) {
      CloseEmbedded(&embedded_);
    } else {
      CloseMovie(movie_);
    }
    movie_ = nullptr;
  }

  void CloseCurrentMovie() {
    CloseOpenedMovie();
    if (buffer_) {
      if (!settings_.black_background) RememberPosition();
      spare_buffer_ = buffer_;
      buffer_ = nullptr;
    }
    settings_.loop_count = 1;
  }

  void RememberPosition() {
    platform::WindowFacts* facts = CurrentDisplaySystem()->window;
    platform::Rect rect;
    if (facts && facts->GetWindowRect(window_, &rect)) {
      settings_.pos_x = rect.left;
      settings_.pos_y = rect.top;
    }
  }

  // A failure: everything closes and the program ends with code 1.
  void EndAtOnce() {
    if (movie_) CloseCurrentMovie();
    ReleaseAll();
  }

  void ReleaseAll() {
    stats_line_.Release();
    if (saver_.told_running) desktop_->TellScreenSaverRunning(false);
    saver_.told_running = false;
    if (timer_period_) platform::EndTimerPeriod();
    timer_period_ = false;
    CloseOpenedMovie();
    CloseBuffer(buffer_);
    CloseBuffer(spare_buffer_);
    buffer_ = spare_buffer_ = nullptr;
    SetBufferWindow(nullptr);
    windows_->SetMoveFilter(window_, nullptr, nullptr);
    windows_->DestroyWindow(window_);
    window_ = nullptr;
  }

  int32_t Shutdown() {
    std::string text;
    if (settings_.show_summary) {
      // The summary collected at the quit or before the closing card describes the last movie
      // played, not the card.
      if (!have_summary_) CollectSummaryOnce();
      VornBuffer* shown = buffer_ ? buffer_ : spare_buffer_;
      if (have_summary_ && shown) {
        text = SummaryText(summary_, GetStyleName(), shown->screen_width, shown->screen_height,
                           shown->screen_depth);
      }
    }
    ReleaseAll();
    if (!text.empty()) {
      Sleep(10);
      windows_->ShowBox(nullptr, text.c_str(), SUMMARY_TITLE, platform::BoxIcon::INFORMATION_ICON);
    }
    return 0;
  }

  const PlayerEnvironment& env_;
  platform::WindowSystem* windows_;
  platform::Desktop* desktop_;
  ScreenSaverState saver_;
  PlayerSettings settings_;
  platform::Window* window_ = nullptr;
  VornMovie* movie_ = nullptr;
  EmbeddedMovie embedded_;
  VornBuffer* buffer_ = nullptr;
  VornBuffer* spare_buffer_ = nullptr;
  std::string name_list_, working_line_;
  int32_t list_loops_ = 1;
  int32_t user_paused_ = 0;
  bool focused_ = false;
  bool finished_ = false;
  bool played_to_end_ = false;  // finished after the last frame (not skipped)
  bool playing_out_ = false;    // waiting for the sound to play out, since play_out_start_
  uint32_t play_out_start_ = 0;
  bool sound_held_ = false;  // the devices held sound during the wait, last at last_held_
  uint32_t last_held_ = 0;
  int32_t quit_request_ = 0;
  bool nothing_shown_ = true;
  bool interlaced_option_ = false;
  bool closing_ = false;
  bool end_card_ = false;
  uint32_t end_card_deadline_ = 0;
  bool window_destroyed_ = false;
  bool timer_period_ = false;
  bool null_sound_ = false;
  SummaryRecord summary_{};
  bool have_summary_ = false;
  // The window's outer position and client size as last placed, and the statistics band.
  int32_t window_x_ = 0, window_y_ = 0, client_width_ = 0, client_height_ = 0;
  platform::Rect stats_band_;
  StatsLinePainter stats_line_;
};

}  // namespace

int32_t PlayerMain(const PlayerEnvironment& environment, std::string_view command_line) {
  Player player(environment);
  return player.Main(command_line);
}

}  // namespace vorn
