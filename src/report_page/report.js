// The report's script: reads the scan's records from the JSON element beside
// it and builds the page with DOM calls only. Every string from the records
// (file names above all) reaches the page through textContent, text nodes or
// attribute values, never as markup.
'use strict';
(function () {
  // Worst first, as the album lines count them.
  const ORDER = ['transcode', 'suspect', 'damaged', 'error', 'undecided', 'lossy', 'genuine'];
  // The tracks that need a look, as --problems keeps them.
  const PROBLEMS = ORDER.slice(0, 5);
  // At most this many in the list of them at the top of the page.
  const PROBLEM_LIST = 50;
  // A scan of many thousand tracks stays quick to open and to filter: only
  // this many album rows, and this many tracks of an open album, are made at
  // first; a button adds the next as many.
  const ALBUM_STEP = 100;
  const TRACK_STEP = 200;
  const MEASUREMENTS = [
    ['hi_boundary_freq', 'hi-boundary', 'Hz'],
    ['lo_boundary_freq', 'lo-boundary', 'Hz'],
    ['hi_cut_freq', 'hi-cut', 'Hz'],
    ['lo_cut_freq', 'lo-cut', 'Hz'],
    ['max_probable_boundary_freq', 'maximum probable boundary', 'Hz'],
    ['phase_nonlinearity', 'phase nonlinearity', ''],
    ['boundary_total_ratio', 'boundary votes, lo / hi', ''],
    ['cut_total_ratio', 'cut votes, lo / hi', ''],
  ];

  const root = document.getElementById('report');
  let data;
  try {
    data = JSON.parse(document.getElementById('scan-data').textContent);
  } catch (failure) {
    root.textContent = 'The records in this page could not be read: ' + failure.message;
    return;
  }
  const records = Array.isArray(data.records) ? data.records : [];
  const run = data.run && typeof data.run === 'object' ? data.run : {};
  const page = data.page && typeof data.page === 'object' ? data.page : {};

  // --- building blocks ---------------------------------------------------

  // Control characters and bidirectional controls, shown as the scanner
  // writes them (\xNN for each byte of their UTF-8). The scanner's records
  // hold none, but records from elsewhere may: U+202E shows the rest of a
  // name backwards, so that a ".flac" can read as another name's ".png".
  const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
  const utf8 = new TextEncoder();
  const hex = (byte) => '\\x' + byte.toString(16).toUpperCase().padStart(2, '0');
  const visible = (text) => String(text).replace(HIDDEN, (c) => Array.from(utf8.encode(c), hex).join(''));

  // An element with attributes, listeners and children; strings become text,
  // every string shown through visible().
  // Attributes are set in the order given: an image's loading="lazy" goes
  // before its src, or the picture is fetched at once.
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'text') node.textContent = visible(value);
      else if (key === 'class') node.className = value;
      else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
      else node.setAttribute(key, value === true ? '' : visible(value));
    }
    for (const child of children) {
      if (child === null || child === undefined || child === false) continue;
      node.append(typeof child === 'string' ? visible(child) : child);  // a string becomes a text node
    }
    return node;
  }

  const str = (value) => (typeof value === 'string' ? value : value == null ? '' : String(value));

  // A name as a person types it: the records' escapes undone (\\ and \xNN),
  // each run of escaped bytes read as UTF-8 where it is that, else as
  // Latin-1 ("M\xFAsica" is found by "música"); lower case, composed.
  const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
  function unescaped(text) {
    return str(text).replace(/\\\\|(?:\\x[0-9A-F]{2})+/g, (run) => {
      if (run === '\\\\') return '\\';
      const bytes = Uint8Array.from(run.match(/[0-9A-F]{2}/g), (h) => parseInt(h, 16));
      try {
        return strictUtf8.decode(bytes);
      } catch (notUtf8) {
        return String.fromCharCode(...bytes);
      }
    });
  }
  const searchable = (text) => str(text).normalize('NFC').toLowerCase();
  const rank = (assessment) => {
    const i = ORDER.indexOf(assessment);
    return i < 0 ? ORDER.length : i;
  };
  const kHz = (hz) => (typeof hz === 'number' ? (hz / 1000).toFixed(1) + ' kHz' : '');
  function number(value, unit) {
    if (typeof value !== 'number') return '\u2014';  // null: infinite or not a number
    const text = Number.isInteger(value) ? String(value) : String(Number(value.toPrecision(6)));
    return unit ? text + ' ' + unit : text;
  }
  const VERDICTS = { cdda: 'CDDA', mpeg: 'MPEG' };
  function modelText(record) {
    if (!record || !record.verdict) return '';
    const name = VERDICTS[record.verdict] || record.verdict;
    return typeof record.percent === 'number' ? name + ' ' + record.percent + '%' : name;
  }
  // What the evidence says and what to do, as the text output words it;
  // records of an older scanner have only their reason.
  function storyText(record) {
    if (typeof record.says !== 'string') return str(record.reason);
    const strength = typeof record.strength_word === 'string' ? '; ' + record.strength_word + ' evidence' : '';
    return record.says + strength + (typeof record.todo === 'string' ? ': ' + record.todo : '');
  }
  function badge(assessment, text) {
    return el('span', { class: 'badge a-' + (rank(assessment) < ORDER.length ? assessment : 'other') },
      text === undefined ? str(assessment) : text);
  }

  // --- the records, grouped as the scanner wrote them ---------------------

  // Consecutive tracks of one folder form an album; its record follows them.
  const albums = [];
  const inputErrors = [];
  let summary = null;
  let pending = null;
  const newAlbum = (name, record) => ({ name: str(name), record, tracks: [], open: false, limit: TRACK_STEP });
  let trackCount = 0;
  for (const record of records) {
    if (!record || typeof record !== 'object') continue;
    if (record.type === 'track') {
      if (pending && pending.name !== str(record.album)) {
        albums.push(pending);
        pending = null;
      }
      if (!pending) pending = newAlbum(record.album, null);
      record._order = trackCount++;
      // The path as written (its escapes too) and as a person types it, and
      // an image track's title.
      const title = record.image_track && record.image_track.title;
      record._search = searchable(record.path) + '\n' + searchable(unescaped(record.path)) +
        (title ? '\n' + searchable(title) + '\n' + searchable(unescaped(title)) : '');
      record._open = false;
      pending.tracks.push(record);
    } else if (record.type === 'album') {
      if (pending && pending.name === str(record.album)) {
        pending.record = record;
      } else {
        if (pending) albums.push(pending);
        pending = newAlbum(record.album, record);
      }
      albums.push(pending);
      pending = null;
    } else if (record.type === 'summary') {
      summary = record;
    } else if (record.type === 'input_error') {
      inputErrors.push(record);
    }
  }
  if (pending) albums.push(pending);

  const totals = Object.fromEntries(ORDER.map((a) => [a, 0]));
  albums.forEach((album, index) => {
    album.index = index;
    album.id = 'album-' + index;
    album.counts = Object.fromEntries(ORDER.map((a) => [a, 0]));
    for (const track of album.tracks) {
      if (track.assessment in album.counts) album.counts[track.assessment] += 1;
    }
    if (album.tracks.length === 0 && album.record && album.record.assessments) {
      for (const a of ORDER) album.counts[a] = Number(album.record.assessments[a]) || 0;
    }
    for (const a of ORDER) totals[a] += album.counts[a];
    const worst = ORDER.find((a) => album.counts[a] > 0);
    album.worst = worst === undefined ? ORDER.length : rank(worst);
    album.worstCount = worst === undefined ? 0 : album.counts[worst];
    album.size = album.tracks.length || (album.record ? Number(album.record.tracks) || 0 : 0);
    // An album with a track that needs a look opens by itself.
    album.open = PROBLEMS.some((a) => album.counts[a] > 0);
  });

  // --- what is shown ------------------------------------------------------

  const state = {
    active: new Set(),  // the classes asked for; none: every class
    query: '',
    albumSort: { key: 'worst', dir: 1 },
    trackSort: { key: 'order', dir: 1 },
    albumLimit: ALBUM_STEP,
  };

  const filtering = () => state.query !== '' || state.active.size > 0;
  const trackShown = (track) =>
    (state.active.size === 0 || state.active.has(track.assessment)) &&
    (state.query === '' || track._search.includes(state.query));
  function shownTracks(album) {
    return album.tracks.filter(trackShown);
  }

  const compare = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const ALBUM_KEYS = {
    worst: (a, b) => compare(a.worst, b.worst) || compare(b.worstCount, a.worstCount),
    name: (a, b) => a.name.localeCompare(b.name),
    tracks: (a, b) => compare(a.size, b.size),
    model: (a, b) => compare(modelText(a.record), modelText(b.record)),
  };
  const trackCodec = (t) => (t.traces && t.traces.detected ? str(t.traces.codec) : '');
  const trackBandwidth = (t) => (t.content && typeof t.content.bandwidth_hz === 'number' ? t.content.bandwidth_hz : -1);
  const TRACK_KEYS = {
    order: (a, b) => compare(a._order, b._order),
    name: (a, b) => str(a.path).localeCompare(str(b.path)),
    assessment: (a, b) => compare(rank(a.assessment), rank(b.assessment)),
    reason: (a, b) => storyText(a).localeCompare(storyText(b)),
    model: (a, b) => compare(str(a.verdict), str(b.verdict)) || compare(a.percent ?? -1, b.percent ?? -1),
    codec: (a, b) => trackCodec(a).localeCompare(trackCodec(b)),
    cutoff: (a, b) => compare(trackBandwidth(a), trackBandwidth(b)),
    format: (a, b) => str(a.source && a.source.codec).localeCompare(str(b.source && b.source.codec)),
  };
  function sorted(list, keys, sort) {
    const by = keys[sort.key];
    return list.slice().sort((a, b) => sort.dir * by(a, b) || compare(a._order ?? a.index, b._order ?? b.index));
  }

  // --- the page's fixed parts ---------------------------------------------

  function settingsList() {
    const rows = [
      ['Scanner', run.scanner],
      ['Detect mode', typeof run.detect_mode === 'number' ? '-m' + run.detect_mode : 'not recorded with these records'],
      ['Jobs', run.jobs],
      ['Paths', Array.isArray(run.paths) && run.paths.length ? run.paths.join('  ') : null],
      ['Path list', run.files_from],
      ['Pictures', run.spectrogram],
      ['Started', run.started],
      ['Finished', run.finished],
      ['Records from', page.source === 'scan' ? 'this scan' : page.source],
      ['Page written by', run.page_written_by],
      ['Page written', page.built],
    ];
    const list = el('dl', { class: 'settings' });
    for (const [name, value] of rows) {
      if (value === undefined || value === null || value === '') continue;
      list.append(el('dt', { text: name }), el('dd', { dir: 'auto', text: str(value) }));
    }
    return list;
  }

  function summarySection() {
    const section = el('section', { class: 'summary', 'aria-labelledby': 'summary-title' },
      el('h2', { id: 'summary-title', text: 'Summary' }));
    const total = trackCount || (summary ? Number(summary.tracks) || 0 : 0);
    const counts = el('ul', { class: 'counts' });
    for (const a of ORDER) {
      counts.append(el('li', { 'data-assessment': a },
        el('button', {
          type: 'button', class: 'chip', 'data-assessment': a, title: 'Show only the ' + a + ' tracks',
          onclick: () => showOnly([a]),
        }, badge(a), el('span', { class: 'count', text: String(totals[a]) }))));
    }
    section.append(counts);
    const words = [total + (total === 1 ? ' track' : ' tracks'), albums.length + (albums.length === 1 ? ' album' : ' albums')];
    if (summary) {
      if (typeof summary.todo === 'string') words.push('what to do: ' + summary.todo);
      if (summary.interrupted) words.push('interrupted: ' + total + ' of ' + summary.planned + ' planned tracks checked');
    } else {
      words.push('no summary record: the scan did not finish, or the records were filtered');
    }
    section.append(el('p', { text: words.join(' \u00b7 ') }));
    if (inputErrors.length) {
      const list = el('ul', { class: 'input-errors' });
      for (const e of inputErrors) list.append(el('li', { text: str(e.path) + ': ' + str(e.error) }));
      section.append(el('h3', { text: 'Folders that could not be listed' }), list);
    }
    return section;
  }

  const filterButtons = new Map();
  const status = el('p', { class: 'status', role: 'status' });
  const search = el('input', {
    type: 'search', id: 'search', placeholder: 'part of a name or path', autocomplete: 'off', spellcheck: 'false',
  });

  // The classes shown: a filter shows what it names, several add up, none
  // pressed shows everything.
  function showOnly(classes) {
    state.active = new Set(classes);
    for (const [a, button] of filterButtons) button.setAttribute('aria-pressed', String(state.active.has(a)));
    state.albumLimit = ALBUM_STEP;
    render();
  }

  function controls() {
    const group = el('div', { class: 'filters', role: 'group', 'aria-label': 'Show only the tracks assessed' });
    for (const a of ORDER) {
      const button = el('button', {
        type: 'button', class: 'filter a-' + a, 'aria-pressed': 'false', 'data-assessment': a,
        onclick: () => {
          const classes = new Set(state.active);
          if (classes.has(a)) classes.delete(a); else classes.add(a);
          showOnly(classes);
        },
      }, a + ' ', el('span', { class: 'count', text: String(totals[a]) }));
      filterButtons.set(a, button);
      group.append(button);
    }
    const problems = el('button', {
      type: 'button', id: 'show-problems', text: 'Problems only', onclick: () => showOnly(PROBLEMS),
    });
    const all = el('button', { type: 'button', id: 'show-all', text: 'Show all', onclick: () => showOnly([]) });
    let timer = 0;
    search.addEventListener('input', () => {
      clearTimeout(timer);
      // Typing in a large scan waits for a pause before the rows are rebuilt.
      timer = setTimeout(() => {
        state.query = searchable(search.value.trim());
        state.albumLimit = ALBUM_STEP;
        render();
      }, trackCount > 2000 ? 150 : 0);
    });
    const openAll = el('button', {
      type: 'button', id: 'open-all', text: 'Open shown albums',
      onclick: () => { visibleAlbums().slice(0, state.albumLimit).forEach((album) => { album.open = true; }); render(); },
    });
    const closeAll = el('button', {
      type: 'button', id: 'close-all', text: 'Close all',
      onclick: () => { albums.forEach((album) => { album.open = false; }); render(); },
    });
    return el('section', { class: 'controls', 'aria-label': 'Filters' },
      el('div', { class: 'row' }, el('span', { class: 'label', text: 'Show only' }), group, problems, all),
      el('div', { class: 'row' }, el('label', { for: 'search', text: 'Search names' }), search, openAll, closeAll),
      status);
  }

  function sortButton(sort, key, label, onsort) {
    const active = sort.key === key;
    const th = el('th', { scope: 'col', 'aria-sort': active ? (sort.dir > 0 ? 'ascending' : 'descending') : null });
    th.append(el('button', {
      type: 'button', class: 'sort', 'data-sort': key,
      onclick: () => {
        if (sort.key === key) sort.dir = -sort.dir; else { sort.key = key; sort.dir = 1; }
        onsort();
      },
    }, label, el('span', { class: 'arrow', 'aria-hidden': 'true', text: active ? (sort.dir > 0 ? ' \u25b2' : ' \u25bc') : '' })));
    return th;
  }

  // --- albums -------------------------------------------------------------

  const albumTable = el('table', { class: 'albums', id: 'albums' });

  function visibleAlbums() {
    const list = [];
    for (const album of albums) {
      album.shown = shownTracks(album);
      if (album.shown.length > 0 || (!filtering() && album.tracks.length === 0)) list.push(album);
    }
    return sorted(list, ALBUM_KEYS, state.albumSort);
  }

  function countChips(album) {
    const chips = el('span', { class: 'chips' });
    for (const a of ORDER) {
      if (album.counts[a] > 0) chips.append(badge(a, album.counts[a] + ' ' + a), ' ');
    }
    return chips;
  }

  function albumRows(album, body) {
    const detailId = album.id + '-tracks';
    const toggle = el('button', {
      type: 'button', class: 'toggle', 'aria-expanded': String(album.open), 'aria-controls': detailId,
      onclick: () => { album.open = !album.open; render(); },
    }, el('span', { class: 'name', dir: 'auto', text: album.name }));
    const shown = filtering() ? album.shown.length + ' of ' + album.size : String(album.size);
    body.append(el('tr', { class: 'album-row', 'data-album': album.index, 'data-worst': ORDER[album.worst] || '' },
      el('th', { scope: 'row' }, toggle),
      el('td', {}, countChips(album)),
      el('td', { class: 'num', text: shown }),
      el('td', { class: 'model', text: modelText(album.record) })));
    if (!album.open) return;
    const cell = el('td', { colspan: 4 });
    body.append(el('tr', { class: 'album-detail', id: detailId }, cell));
    const url = album.record && album.record.sheet_url;
    if (url) {
      cell.append(el('details', { class: 'sheet' },
        el('summary', { text: 'Album sheet' }),
        el('a', { href: url }, el('img', { loading: 'lazy', src: url, alt: 'Album sheet of ' + album.name }))));
    }
    cell.append(trackTable(album));
  }

  // --- tracks -------------------------------------------------------------

  // A track of an album image by its cue: "track 03: Title".
  function imageTrackText(track) {
    const it = track.image_track;
    if (!it || typeof it !== 'object') return null;
    return 'track ' + String(it.number).padStart(2, '0') + (it.title ? ': ' + str(it.title) : '');
  }

  function shortName(track, album) {
    const cue = imageTrackText(track);
    if (cue) return cue;
    const path = str(track.path);
    const prefix = album.name.endsWith('/') ? album.name : album.name + '/';
    return path.startsWith(prefix) ? path.slice(prefix.length) : path;
  }

  function formatText(source) {
    if (!source) return '';
    const parts = [str(source.codec)];
    if (source.sample_rate) parts.push((source.sample_rate / 1000).toString() + ' kHz');
    if (source.bits) parts.push(source.bits + '-bit');
    if (source.channels) parts.push(source.channels + ' ch');
    if (typeof source.seconds === 'number') parts.push(source.seconds.toFixed(1) + ' s');
    return parts.join(', ');
  }

  function cutoffText(content) {
    if (!content) return '';
    if (content.silent) return 'digital silence';
    if (typeof content.bandwidth_hz !== 'number') return '';
    return kHz(content.bandwidth_hz) + (content.wall ? ', wall' : '');
  }

  function codecText(traces) {
    if (!traces) return '';
    if (!traces.detected) return 'no grid';
    return str(traces.codec) + ' at ' + str(traces.offset);
  }

  function trackTable(album) {
    const table = el('table', { class: 'tracks' });
    const rerender = () => render();
    const head = el('tr', {},
      sortButton(state.trackSort, 'name', 'Track', rerender),
      sortButton(state.trackSort, 'assessment', 'Assessment', rerender),
      sortButton(state.trackSort, 'reason', 'What it means', rerender),
      sortButton(state.trackSort, 'model', 'Spectral model alone', rerender),
      sortButton(state.trackSort, 'codec', 'Codec, grid', rerender),
      sortButton(state.trackSort, 'cutoff', 'Content to', rerender),
      sortButton(state.trackSort, 'format', 'Format', rerender));
    table.append(el('thead', {}, head));
    const body = el('tbody');
    const list = sorted(album.shown, TRACK_KEYS, state.trackSort);
    for (const track of list.slice(0, album.limit)) trackRows(track, album, body);
    table.append(body);
    const wrap = el('div', { class: 'track-wrap' }, table);
    if (list.length > album.limit) {
      wrap.append(el('button', {
        type: 'button', class: 'more', text: 'Show ' + Math.min(TRACK_STEP, list.length - album.limit) + ' more of ' + (list.length - album.limit) + ' tracks',
        onclick: () => { album.limit += TRACK_STEP; render(); },
      }));
    }
    return wrap;
  }

  function trackRows(track, album, body) {
    const detailId = 'track-' + track._order;
    const toggle = el('button', {
      type: 'button', class: 'toggle', 'aria-expanded': String(track._open), 'aria-controls': detailId,
      title: str(track.path),
      onclick: () => { track._open = !track._open; render(); },
    }, el('span', { class: 'name', dir: 'auto', text: shortName(track, album) }));
    body.append(el('tr', { class: 'track-row', 'data-assessment': str(track.assessment), 'data-order': track._order },
      el('th', { scope: 'row' }, toggle),
      el('td', {}, badge(track.assessment)),
      el('td', { dir: 'auto', text: storyText(track) }),
      el('td', { class: 'model', text: modelText(track) }),
      el('td', { text: codecText(track.traces) }),
      el('td', { text: cutoffText(track.content) }),
      el('td', { text: formatText(track.source) })));
    if (track._open) {
      body.append(el('tr', { class: 'track-detail', id: detailId }, el('td', { colspan: 7 }, trackDetail(track))));
    }
  }

  function facts(rows) {
    const list = el('dl', { class: 'facts' });
    for (const [name, value] of rows) {
      if (value === undefined || value === null || value === '') continue;
      list.append(el('dt', { text: name }), el('dd', { dir: 'auto', text: str(value) }));
    }
    return list;
  }

  function trackDetail(track) {
    const box = el('div', { class: 'detail' });
    const traces = track.traces;
    const content = track.content;
    const left = el('div', {},
      facts([
        ['Path', track.path],
        ['Track', imageTrackText(track)],
        ['Assessment', str(track.assessment) + ': ' + storyText(track)],
        ['Evidence', track.reason],
        ['Spectral model alone', modelText(track)],
        ['Traces', traces ? (traces.detected ? str(traces.codec) + ', grid at ' + str(traces.offset) : 'no codec trace') +
          ', score ' + number(traces.score) + ', threshold ' + number(traces.threshold) +
          (traces.bitrate_class ? ', ' + traces.bitrate_class + ' bitrate' : '') : null],
        ['Content', content ? (content.silent ? 'digital silence' : 'to ' + kHz(content.bandwidth_hz) +
          (content.wall ? ', wall' : ', no wall')) + ', peak ' + (typeof content.peak_dbfs === 'number' ? content.peak_dbfs.toFixed(1) + ' dBFS' : 'none') : null],
        ['Format', formatText(track.source)],
        ['Read in full', track.complete === false ? 'no' : null],
        ['Error', track.error],
        ['Notes', Array.isArray(track.notes) && track.notes.length ? track.notes.join('; ') : null],
      ]));
    if (track.measurements) {
      const table = el('table', { class: 'measurements' },
        el('caption', { text: 'The model\u2019s measurements' }));
      for (const [key, label, unit] of MEASUREMENTS) {
        table.append(el('tr', {}, el('th', { scope: 'row', text: label }),
          el('td', { class: 'num', text: number(track.measurements[key], unit) })));
      }
      left.append(table);
    }
    box.append(left);
    if (track.picture_url) {
      box.append(el('figure', {},
        el('a', { href: track.picture_url },
          el('img', { loading: 'lazy', src: track.picture_url, alt: 'Spectrogram of ' + str(track.path) }))));
    } else {
      box.append(el('p', { class: 'muted', text: 'No picture: ' + (track.picture ? 'its path cannot be linked' : 'none was drawn for this track') }));
    }
    return box;
  }

  // --- render -------------------------------------------------------------

  function render() {
    const started = performance.now();
    const list = visibleAlbums();
    const shownTrackCount = list.reduce((n, album) => n + album.shown.length, 0);
    const head = el('thead', {}, el('tr', {},
      sortButton(state.albumSort, 'name', 'Album', render),
      sortButton(state.albumSort, 'worst', 'Assessments (worst first)', render),
      sortButton(state.albumSort, 'tracks', 'Tracks', render),
      sortButton(state.albumSort, 'model', 'Spectral model alone', render)));
    const body = el('tbody');
    for (const album of list.slice(0, state.albumLimit)) albumRows(album, body);
    const focused = document.activeElement;
    const focusKey = focused && focused.closest ? focusPath(focused) : null;
    albumTable.replaceChildren(head, body);
    const more = document.getElementById('more-albums');
    more.hidden = list.length <= state.albumLimit;
    more.textContent = 'Show ' + Math.min(ALBUM_STEP, list.length - state.albumLimit) + ' more of ' +
      (list.length - state.albumLimit) + ' albums';
    status.textContent = shownTrackCount + ' of ' + trackCount + ' tracks in ' + list.length + ' of ' +
      albums.length + ' albums' + (list.length > state.albumLimit ? ', first ' + state.albumLimit + ' albums listed' : '');
    if (focusKey) restoreFocus(focusKey);
    root.dataset.query = state.query;
    root.dataset.renders = String(Number(root.dataset.renders || 0) + 1);
    root.dataset.renderMs = (performance.now() - started).toFixed(1);
  }

  // Rows are rebuilt on every change: the button that had the focus gets it
  // back, so the keyboard keeps its place.
  function focusPath(node) {
    const row = node.closest('tr');
    if (!row || !albumTable.contains(row)) return null;
    const sort = node.getAttribute('data-sort');
    const detail = node.closest('tr.album-detail');
    return { album: row.getAttribute('data-album'), track: row.getAttribute('data-order'), sort, detail: detail ? detail.id : null };
  }
  function restoreFocus(key) {
    let target = null;
    if (key.sort) {
      const scope = key.detail ? document.getElementById(key.detail) : albumTable.tHead;
      target = scope && scope.querySelector('button[data-sort="' + key.sort + '"]');
    } else if (key.track !== null) {
      target = albumTable.querySelector('tr.track-row[data-order="' + key.track + '"] button.toggle');
    } else if (key.album !== null) {
      target = albumTable.querySelector('tr.album-row[data-album="' + key.album + '"] button.toggle');
    }
    if (target) target.focus();
  }

  // The tracks that need a look, worst first, at the top: each opens its
  // album and itself.
  function problemSection() {
    const list = [];
    for (const album of albums) {
      for (const track of album.tracks) if (PROBLEMS.includes(track.assessment)) list.push([track, album]);
    }
    if (list.length === 0) return el('section', { class: 'problems', id: 'problems', hidden: true });
    list.sort(([a], [b]) => compare(rank(a.assessment), rank(b.assessment)) || compare(a._order, b._order));
    const items = el('ol', { class: 'problem-list' });
    for (const [track, album] of list.slice(0, PROBLEM_LIST)) {
      items.append(el('li', { 'data-assessment': str(track.assessment) }, badge(track.assessment), ' ',
        el('button', {
          type: 'button', class: 'link', dir: 'auto', title: str(track.path),
          onclick: () => {
            album.open = true;
            track._open = true;
            if (!trackShown(track)) showOnly([]); else render();
            const row = albumTable.querySelector('tr.track-row[data-order="' + track._order + '"]');
            if (row) row.scrollIntoView({ block: 'center' });
          },
        }, str(track.path)),
        el('span', { class: 'story', dir: 'auto', text: ' \u2014 ' + storyText(track) })));
    }
    const section = el('section', { class: 'problems', id: 'problems', 'aria-labelledby': 'problems-title' },
      el('h2', { id: 'problems-title', text: 'Tracks that need a look (' + list.length + ')' }), items);
    if (list.length > PROBLEM_LIST) {
      section.append(el('p', { class: 'muted', text: 'and ' + (list.length - PROBLEM_LIST) + ' more: "Problems only" lists them all' }));
    }
    return section;
  }

  const moreAlbums = el('button', {
    type: 'button', id: 'more-albums', class: 'more', hidden: true,
    onclick: () => { state.albumLimit += ALBUM_STEP; render(); },
  });

  root.replaceChildren(
    el('header', {}, el('h1', { text: 'tonarium-scan report' }), settingsList()),
    summarySection(),
    problemSection(),
    controls(),
    el('section', { class: 'album-list', 'aria-label': 'Albums' }, albumTable, moreAlbums));
  render();
  // Tests and curious readers: when the page became usable.
  root.dataset.readyMs = performance.now().toFixed(1);
  root.dataset.ready = 'true';
})();
