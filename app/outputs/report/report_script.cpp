/*
 * Drives the report page in the browser: it plays shots, copies timecodes, filters the decision
 * table and draws the zoomable similarity plot. The plot reads its data from the JSON in the
 * element "report-data" and keeps the frames in view, 1-based, in `a` and `b`. Zooming, panning,
 * dragging over the overview and clicking a table row go through setWindow, which bounds the
 * window and calls draw, and draw rebuilds the detail plot from nothing. The player, copy and
 * filter parts come first and work without that JSON; a page lacking it ends with data-script
 * "ok", while an exception while setting up the plot is recorded there.
 */
#include "app/outputs/report/report_script.hpp"

namespace shotscene {

// The ids, classes, data attributes and JSON keys used here must match the page's markup, and the
// text must not contain the raw string's closing delimiter. With data-last 10.00 and data-end
// 10.04, play rests at 10.02 and stops from 9.99 on. setWindow shifts a window past an edge
// instead of cutting it: with 1000 frames and a minimum below 300, -50 to 250 becomes 1 to 301.
// Ticks need 110 units between them: over a span of 300 with timeStep 1, steps of 20 give 76, so
// 50 is taken. Values sit at index frame - 1, and a null breaks the curve.
const char* const kReportScript = R"JS(
(function () {
  'use strict';
  var body = document.body;
  window.addEventListener('error', function (e) {
    body.setAttribute('data-script-errors', (body.getAttribute('data-script-errors') || '') + e.message + '\n');
  });
  // A click on a shot's pictures plays it from the video, from its first
  // frame to its last; "#play=N" in the address opens shot N on loading.
  var player = document.getElementById('player');
  var video = document.getElementById('player-video');
  var caption = document.getElementById('player-caption');
  // The shot playing: it stops once its last frame is shown, and rests in
  // the middle of that frame. Armed once the seek to its start has landed,
  // so that a frame of an earlier position does not stop it.
  var stopAt = null;
  function play(figure) {
    if (!player || !figure.hasAttribute('data-start')) return;
    if (!video.getAttribute('src')) video.setAttribute('src', video.getAttribute('data-src'));
    var start = Number(figure.getAttribute('data-start'));
    var end = Number(figure.getAttribute('data-end'));
    var last = figure.hasAttribute('data-last') ? Number(figure.getAttribute('data-last')) : end;
    var shot = {last: last, rest: (last + end) / 2, armed: false};
    stopAt = shot;
    video.addEventListener('seeked', function () { shot.armed = true; watch(); }, {once: true});
    player.hidden = false;
    player.setAttribute('data-shot', figure.getAttribute('data-shot'));
    caption.textContent = figure.querySelector('figcaption').innerText.replace(/\s*\n\s*/g, ' · ');
    // The video loads on the first play; it is seeked once its length is
    // known.
    video.preload = 'auto';
    if (video.readyState >= 1) video.currentTime = start;
    else video.addEventListener('loadedmetadata', function () { video.currentTime = start; }, {once: true});
    var playing = video.play();
    if (playing && playing.catch) playing.catch(function (e) { player.setAttribute('data-error', e.message); });
  }
  if (player) {
    // Stops once the last frame is reached (a quarter of its length allows
    // for the browser's rounding of times) and shows it, paused: the rest
    // lies in the middle of that frame whenever the stop came.
    var stopIfLast = function (shown) {
      if (stopAt === null || !stopAt.armed || shown < stopAt.last - (stopAt.rest - stopAt.last) / 2) return false;
      video.pause();
      video.currentTime = stopAt.rest;
      stopAt = null;
      return true;
    };
    // Where the browser tells of every frame shown, with its own time.
    if ('requestVideoFrameCallback' in video) {
      var onFrame = function (now, frame) {
        stopIfLast(frame.mediaTime);
        video.requestVideoFrameCallback(onFrame);
      };
      video.requestVideoFrameCallback(onFrame);
    }
    // Else (a browser that draws no frames, as a headless one): the clock,
    // looked at again when the last frame is due.
    var timer = null;
    var watch = function () {
      clearTimeout(timer);
      if (stopAt === null || !stopAt.armed || video.paused || stopIfLast(video.currentTime)) return;
      var due = (stopAt.last - video.currentTime) / (video.playbackRate || 1);
      timer = setTimeout(watch, Math.max(0, due * 1000 - 4));
    };
    ['playing', 'seeked', 'timeupdate', 'ratechange'].forEach(function (name) {
      video.addEventListener(name, watch);
    });
    video.addEventListener('error', function () {
      caption.textContent = 'The video cannot be played from ' + decodeURIComponent(video.getAttribute('src')) +
        ' (moved, or in a format this browser does not play).';
      player.setAttribute('data-error', 'video ' + (video.error ? video.error.code : ''));
    });
    document.getElementById('player-close').addEventListener('click', function () {
      video.pause(); player.hidden = true;
    });
    document.querySelectorAll('figure.shot button.play').forEach(function (button) {
      button.addEventListener('click', function () { play(button.parentNode); });
    });
    var wanted = /^#play=(\d+)$/.exec(location.hash);
    if (wanted) {
      var figure = document.getElementById('shot-' + wanted[1]);
      if (figure) play(figure);  // the player is near the top, and stays there on scrolling
    }
  }
  // A timecode is copied on a click; the button shows that it was.
  document.querySelectorAll('button.tc').forEach(function (button) {
    button.addEventListener('click', function () {
      var text = button.textContent;
      var done = function () {
        button.classList.add('copied');
        button.setAttribute('data-copied', text);
        setTimeout(function () { button.classList.remove('copied'); }, 1200);
      };
      var byHand = function () {
        var area = document.createElement('textarea');
        area.value = text;
        document.body.appendChild(area);
        area.select();
        try { document.execCommand('copy'); } catch (e) { /* nothing more to try */ }
        document.body.removeChild(area);
        done();
      };
      if (navigator.clipboard && navigator.clipboard.writeText)
        navigator.clipboard.writeText(text).then(done, byHand);
      else
        byHand();
    });
  });
  // The decision table: filtered by text and by outcome (its own rows only,
  // not the scene decisions').
  var filter = document.getElementById('decision-filter');
  if (filter) {
    var outcome = document.getElementById('decision-outcome');
    var count = document.getElementById('decision-count');
    var rows = Array.prototype.slice.call(document.querySelectorAll('#decisions table.decisions tr[data-frame]'));
    var apply = function () {
      var words = filter.value.toLowerCase(), which = outcome.value, shown = 0;
      rows.forEach(function (row) {
        var placed = row.classList.contains('placed');
        var keep = (which === '' || (which === 'placed') === placed) &&
          row.textContent.toLowerCase().indexOf(words) >= 0;
        row.hidden = !keep;
        shown += keep ? 1 : 0;
      });
      count.textContent = shown + ' of ' + rows.length + ' shown';
    };
    filter.addEventListener('input', apply);
    outcome.addEventListener('change', apply);
    apply();
  }

  try {
    var holder = document.getElementById('report-data');
    var detail = document.getElementById('detail');
    if (!holder || !detail) { body.setAttribute('data-script', 'ok'); return; }
    var data = JSON.parse(holder.textContent);
    var NS = 'http://www.w3.org/2000/svg';
    var W = 1200, L = 44, R = 12, T = 10, H = 210, PW = W - L - R;
    var N = data.frames;
    var a = 1, b = Math.min(N, data.initialFrames);
    var rangeText = document.getElementById('detail-range');
    var windowRect = document.querySelector('svg.overview rect.window');
    var overview = document.querySelector('svg.overview');

    function el(name, attrs, parent, text) {
      var e = document.createElementNS(NS, name);
      for (var k in attrs) e.setAttribute(k, attrs[k]);
      if (text !== undefined) e.textContent = text;
      parent.appendChild(e);
      return e;
    }
    function timeOf(frame) {
      if (!data.times || frame % data.timeStep !== 0) return null;
      return data.times[frame / data.timeStep - 1] || null;
    }
    function label(frame) {
      var t = timeOf(frame);
      return 'frame ' + frame + (t ? ' (' + t + ')' : '');
    }
    function clamp(v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
    function setWindow(first, last) {
      var width = Math.max(Math.min(N - 1, data.minFrames), last - first);
      first = Math.round(Math.max(1, Math.min(first, N - width)));
      a = first;
      b = Math.min(N, first + Math.round(width));
      draw();
    }
    function draw() {
      while (detail.firstChild) detail.removeChild(detail.firstChild);
      var span = Math.max(1, b - a);
      var x = function (f) { return L + (f - a) * PW / span; };
      var y = function (v) { return T + (1 - clamp(v)) * H; };
      var visible = function (f) { return f >= a && f <= b; };
      var band = function (f1, f2, cls, title) {
        if (f2 < a || f1 > b) return;
        var x1 = x(Math.max(f1, a)), x2 = Math.max(x(Math.min(f2, b)), x1 + 2);
        var r = el('rect', {'class': cls, x: x1, y: T, width: x2 - x1, height: H}, detail);
        el('title', {}, r, title);
      };
      data.undefined.forEach(function (u) {
        band(u[0], u[1], 'undefined', 'moving average not measured here (too near the end of the video)');
      });
      data.nomatch.forEach(function (u) {
        band(u[0], u[1], 'nomatch', 'frames ' + u[0] + ' to ' + u[1] + ': no keypoint match here nor to the next frame, so no cut can be placed');
      });
      data.marks.forEach(function (m) {
        if (m.kind === 'gradual' && m.first && m.outcome !== 'not examined' && m.outcome !== 'merged away')
          band(m.first, m.last, 'span ' + m.outcome.replace(/ /g, '-'), label(m.frame) + ': gradual ' + m.outcome + ' — ' + m.reason);
      });
      [0, 0.25, 0.5, 0.75, 1].forEach(function (v) {
        el('line', {'class': 'grid', x1: L, y1: y(v), x2: L + PW, y2: y(v)}, detail);
        el('text', {'class': 'label', x: L - 6, y: y(v) + 4, 'text-anchor': 'end'}, detail, v.toFixed(2));
      });
      data.thresholds.forEach(function (t) {
        var line = el('line', {'class': 'threshold', x1: L, y1: y(t.value), x2: L + PW, y2: y(t.value)}, detail);
        el('title', {}, line, t.name);
      });
      // Ticks at 1, 2 or 5 times a power of ten frames, on frames whose time is known.
      var step = data.timeStep;
      for (var scale = data.timeStep; ; scale *= 10) {
        var found = [1, 2, 5].filter(function (m) { return m * scale * PW / span >= 110; });
        if (found.length) { step = found[0] * scale; break; }
      }
      for (var f = Math.ceil(a / step) * step; f <= b; f += step) {
        if (f < 1) continue;
        el('line', {'class': 'tick', x1: x(f), y1: T + H, x2: x(f), y2: T + H + 4}, detail);
        var anchor = x(f) > L + PW - 40 ? 'end' : 'middle';
        el('text', {'class': 'label', x: x(f), y: T + H + 26, 'text-anchor': anchor}, detail, String(f));
        var t = timeOf(f);
        if (t) el('text', {'class': 'label time', x: x(f), y: T + H + 39, 'text-anchor': anchor}, detail, t);
      }
      data.boundaries.forEach(function (m) {
        if (!visible(m.frame)) return;
        var link = el('a', {href: '#shot-' + m.shot}, detail);
        var line = el('line', {'class': 'dmarker ' + m.kind, x1: x(m.frame), y1: T, x2: x(m.frame), y2: T + H}, link);
        el('title', {}, line, label(m.frame) + ': shot ' + m.shot + ' starts at frame ' + (m.frame + 1) + ' — ' + m.reason);
      });
      data.marks.forEach(function (m) {
        if (!visible(m.frame) || m.outcome === 'placed') return;
        var gx = x(m.frame), gy = T + H - (m.kind === 'gradual' ? 14 : 7);
        var p = el('path', {'class': 'candidate ' + m.outcome.replace(/ /g, '-') + ' ' + m.kind,
                            d: 'M' + gx + ' ' + gy + 'l-4 7h8z'}, detail);
        el('title', {}, p, label(m.frame) + ': ' + (m.kind === 'gradual' ? 'gradual candidate ' : 'cut ') + m.outcome + ' — ' + m.reason);
      });
      var curve = function (values, cls) {
        var points = [], first = Math.max(a, 1), last = Math.min(b, values.length);
        var run = function () {
          if (points.length) el('polyline', {'class': cls, points: points.join(' ')}, detail);
          points = [];
        };
        for (var f = first; f <= last; ++f) {
          var v = values[f - 1];
          if (v === null) { run(); continue; }
          points.push(x(f).toFixed(1) + ',' + y(v).toFixed(1));
        }
        run();
      };
      curve(data.combined, 'similarity');
      curve(data.average, 'average');
      if (windowRect) {
        var ox = function (f) { return data.overviewLeft + (f - 1) * data.overviewWidth / Math.max(1, N - 1); };
        windowRect.setAttribute('x', ox(a));
        windowRect.setAttribute('width', Math.max(2, ox(b) - ox(a)));
      }
      rangeText.textContent = 'frames ' + a + '–' + b + ' of ' + N;
    }

    // Under the pointer: the frame, its values and what was decided there.
    var readout = document.getElementById('detail-readout');
    var marksAt = {};
    data.marks.forEach(function (m) { (marksAt[m.frame] = marksAt[m.frame] || []).push(m); });
    var noMatchAt = function (f) {
      return data.nomatch.some(function (u) { return f >= u[0] && f <= u[1]; });
    };
    detail.addEventListener('mousemove', function (e) {
      var box = detail.getBoundingClientRect();
      var f = Math.round(a + ((e.clientX - box.left) * W / box.width - L) / PW * (b - a));
      if (f < a || f > b) return;
      var text = label(f);
      var v = data.combined[f - 1], avg = data.average[f - 1];
      text += v === undefined ? ': the last frame' : ': similarity to the next frame ' + v +
        ', moving average ' + (avg === null || avg === undefined ? 'not measured' : avg);
      (marksAt[f] || []).forEach(function (m) { text += ' · ' + m.kind + ' ' + m.outcome + ': ' + m.reason; });
      if (noMatchAt(f)) text += ' · no keypoint match: no cut can be placed';
      if (!marksAt[f] && !noMatchAt(f) && v !== undefined && v >= data.thresholds[0].value)
        text += ' · not below the cut threshold ' + data.thresholds[0].value;
      readout.textContent = text;
    });

    document.getElementById('zoom-in').addEventListener('click', function () {
      var c = (a + b) / 2, w = (b - a) / 4; setWindow(c - w, c + w);
    });
    document.getElementById('zoom-out').addEventListener('click', function () {
      var c = (a + b) / 2, w = b - a; setWindow(c - w, c + w);
    });
    document.getElementById('pan-left').addEventListener('click', function () {
      var w = b - a; setWindow(a - w / 2, b - w / 2);
    });
    document.getElementById('pan-right').addEventListener('click', function () {
      var w = b - a; setWindow(a + w / 2, b + w / 2);
    });
    document.getElementById('whole').addEventListener('click', function () { setWindow(1, N); });
    detail.addEventListener('wheel', function (e) {
      e.preventDefault();
      var box = detail.getBoundingClientRect();
      var at = a + ((e.clientX - box.left) * W / box.width - L) / PW * (b - a);
      var k = e.deltaY < 0 ? 0.7 : 1 / 0.7;
      setWindow(at - (at - a) * k, at + (b - at) * k);
    }, {passive: false});
    // Dragging over the overview chooses the window; a click centres it.
    var frameAt = function (clientX) {
      var box = overview.getBoundingClientRect();
      var ux = (clientX - box.left) * W / box.width;
      return 1 + (ux - data.overviewLeft) / data.overviewWidth * (N - 1);
    };
    var dragFrom = null;
    overview.addEventListener('mousedown', function (e) { dragFrom = frameAt(e.clientX); e.preventDefault(); });
    window.addEventListener('mouseup', function (e) {
      if (dragFrom === null) return;
      var to = frameAt(e.clientX), from = dragFrom;
      dragFrom = null;
      if (Math.abs(to - from) < 3) { var w = (b - a) / 2; setWindow(to - w, to + w); }
      else setWindow(Math.min(from, to), Math.max(from, to));
    });
    document.querySelectorAll('tr[data-frame]').forEach(function (row) {
      row.addEventListener('click', function () {
        var f = Number(row.getAttribute('data-frame'));
        setWindow(f - data.minFrames, f + data.minFrames);
        document.getElementById('detail-view').scrollIntoView({block: 'nearest'});
      });
    });
    draw();
    body.setAttribute('data-script', 'ok');
  } catch (e) {
    body.setAttribute('data-script', 'error: ' + e.message);
    var note = document.getElementById('detail-range');
    if (note) note.textContent = 'The detail view could not be drawn: ' + e.message;
  }
})();
)JS";

}  // namespace shotscene
