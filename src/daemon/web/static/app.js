// Lumeno's web page: every sign at a glance, playing live, and one sign's
// configuration to change. It speaks only the service's API: every request
// carries the token as "Authorization: Bearer", the event streams too (read
// with fetch(), since EventSource cannot send the header). Whatever comes
// from a sign or a file is inserted as text, never as HTML.
'use strict';
(() => {
  // ---------------------------------------------------------------------
  // Texts: English in the code, German from the catalogue beside the
  // window's when the browser prefers German.
  let catalogue = {};
  function tr(text, ...args) {
    let out = Object.prototype.hasOwnProperty.call(catalogue, text) ? catalogue[text] : text;
    args.forEach((a, i) => { out = out.split('%' + (i + 1)).join(String(a)); });
    return out;
  }
  async function loadLanguage() {
    const wanted = (navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'])
      .map((l) => l.toLowerCase().slice(0, 2)).filter((l) => l === 'de' || l === 'en');
    if (wanted[0] !== 'de') return;
    try {
      const r = await fetch('/static/i18n/de.json');
      if (r.ok) {
        catalogue = await r.json();
        document.documentElement.lang = 'de';
      }
    } catch (e) { /* English stays */ }
  }

  // ---------------------------------------------------------------------
  // Elements: text always as text.
  function el(tag, props, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props || {})) {
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else if (v === true) e.setAttribute(k, '');
      else if (v !== false && v !== null && v !== undefined) e.setAttribute(k, String(v));
    }
    for (const c of children) {
      if (c === null || c === undefined || c === false) continue;
      e.append(typeof c === 'string' ? document.createTextNode(c) : c);
    }
    return e;
  }
  let fieldCount = 0;
  // A labelled control: the label names it for a screen reader.
  function field(labelText, control, extra) {
    const id = control.id || ('f' + (++fieldCount));
    control.id = id;
    return el('div', { class: 'field' + (extra ? ' ' + extra : '') }, el('label', { for: id, text: labelText }), control);
  }
  const main = () => document.getElementById('main');
  function say(text, bad) {
    const s = document.getElementById('status');
    s.textContent = text;
    s.classList.toggle('bad', !!bad);
    clearTimeout(say.timer);
    say.timer = setTimeout(() => { s.textContent = ''; }, bad ? 12000 : 6000);
  }
  function when(iso) {
    if (!iso) return tr('never');
    const d = new Date(iso);
    return isNaN(d) ? iso : d.toLocaleString(document.documentElement.lang);
  }

  // ---------------------------------------------------------------------
  // The API.
  const TOKEN_KEY = 'lumeno-token';
  let token = sessionStorage.getItem(TOKEN_KEY) || '';
  let role = null;
  let vocabulary = null;
  let streams = []; // AbortControllers of the streams of the view shown

  class SignedOut extends Error {}
  class ApiError extends Error {
    constructor(status, body) {
      super(body && body.error ? body.error.message : 'HTTP ' + status);
      this.status = status;
      this.code = body && body.error ? body.error.code : '';
      this.steps = body && body.error ? body.error.steps || [] : [];
    }
  }
  function headers(extra) {
    const h = Object.assign({}, extra || {});
    if (token) h.Authorization = 'Bearer ' + token;
    return h;
  }
  async function call(method, path, body, type) {
    const init = { method, headers: headers(type ? { 'Content-Type': type } : {}) };
    if (body !== undefined) init.body = body;
    const r = await fetch('/api/v1' + path, init);
    if (r.status === 401) {
      signOut(tr('The service did not take the token.'));
      throw new SignedOut();
    }
    return r;
  }
  async function callJson(method, path, body) {
    const r = await call(method, path, body === undefined ? undefined : JSON.stringify(body),
      body === undefined ? undefined : 'application/json');
    const data = await r.json().catch(() => null);
    if (!r.ok) throw new ApiError(r.status, data);
    return data;
  }
  function failed(e) {
    if (e instanceof SignedOut) return;
    say(e instanceof ApiError && e.steps.length ? e.message + ' (' + e.steps.join('; ') + ')' : e.message, true);
  }
  // A text/event-stream read with fetch(): each event's data as JSON.
  async function readEvents(path, onEvent, signal) {
    const r = await fetch('/api/v1' + path, { headers: headers(), signal });
    if (r.status === 401) {
      signOut(tr('The service did not take the token.'));
      return false;
    }
    if (!r.ok || !r.body) throw new Error('HTTP ' + r.status);
    const reader = r.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return true;
      buffer += decoder.decode(value, { stream: true });
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        let event = 'message';
        let data = '';
        for (const line of block.split('\n')) {
          if (line.startsWith('event:')) event = line.slice(6).trim();
          else if (line.startsWith('data:')) data += line.slice(5).trim();
        }
        if (!data) continue;
        let parsed;
        try { parsed = JSON.parse(data); } catch (e) { continue; }
        onEvent(event, parsed);
      }
    }
  }
  // A stream kept open while its view is shown: read again after a break.
  function keepReading(path, onEvent) {
    const controller = new AbortController();
    streams.push(controller);
    (async () => {
      while (!controller.signal.aborted) {
        try {
          if (!(await readEvents(path, onEvent, controller.signal)) && token === '' && role === null) return;
        } catch (e) {
          if (controller.signal.aborted) return;
        }
        await new Promise((ok) => setTimeout(ok, 2000));
      }
    })();
    return controller;
  }
  function stopStreams() {
    for (const c of streams) c.abort();
    streams = [];
  }

  // ---------------------------------------------------------------------
  // Signing in.
  async function checkSession() {
    const r = await fetch('/api/v1/session', { headers: headers() });
    if (r.status === 401) return false;
    if (!r.ok) throw new Error('HTTP ' + r.status);
    role = (await r.json()).role;
    vocabulary = await callJson('GET', '/vocabulary');
    return true;
  }
  function showWho() {
    document.getElementById('who').textContent =
      role === 'read-only' ? tr('Signed in: read only') : role ? tr('Signed in: may change signs') : '';
    document.getElementById('signout').hidden = !token;
  }
  function signOut(message) {
    token = '';
    sessionStorage.removeItem(TOKEN_KEY);
    role = null;
    showSignIn(message);
  }
  function showSignIn(message) {
    stopStreams();
    showWho();
    const input = el('input', { type: 'password', autocomplete: 'current-password', required: true, spellcheck: 'false' });
    const error = el('p', { class: 'error', role: 'alert', text: message || '' });
    const form = el('form', { class: 'signin' },
      el('h1', { text: tr('Sign in') }),
      el('p', { class: 'note', text: tr('The service needs a token. Ask the person who looks after it.') }),
      field(tr('Token'), input),
      error,
      el('button', { type: 'submit', class: 'primary', text: tr('Sign in') }));
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      token = input.value.trim();
      try {
        if (await checkSession()) {
          sessionStorage.setItem(TOKEN_KEY, token);
          route();
          return;
        }
        token = '';
        error.textContent = tr('The service did not take the token.');
      } catch (e) {
        token = '';
        error.textContent = tr('The service cannot be reached: %1', e.message);
      }
      input.focus();
    });
    main().replaceChildren(form);
    input.focus();
  }

  // ---------------------------------------------------------------------
  // Every sign at a glance.
  function stateText(state) {
    return { online: tr('online'), offline: tr('offline'), busy: tr('busy'), unknown: tr('not asked yet') }[state] || state;
  }
  function decodeLevels(base64) {
    const raw = atob(base64);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
    return out;
  }
  // The signs playing live, drawn only while their canvas is on the screen,
  // all of them through one frames stream: a browser keeps only a few
  // connections to one server open at once, so a stream per sign would leave
  // most cards dark. The stream starts anew when the signs on the screen change.
  function noLive() {
    return { canvases: new Map(), visible: new Set(), controller: null, timer: null, observer: null };
  }
  let live = noLive();
  function stopLive() {
    clearTimeout(live.timer);
    if (live.observer) live.observer.disconnect();
    if (live.controller) live.controller.abort();
    live = noLive();
  }
  function restartLive() {
    if (live.controller) {
      live.controller.abort();
      streams = streams.filter((c) => c !== live.controller);
      live.controller = null;
    }
    const names = [...live.visible].filter((n) => live.canvases.has(n)).sort();
    if (!names.length) return;
    live.controller = keepReading('/frames?fps=10&signs=' + names.map(encodeURIComponent).join('/'), (event, f) => {
      if (event !== 'frame' || !f) return;
      const canvas = live.canvases.get(f.sign);
      if (!canvas) return;
      const levels = decodeLevels(f.levels);
      LumenoLeds.draw(canvas, levels, f.width, f.height);
      // The last frame drawn, of any sign and of each (for tests and benchmarks).
      window.lumenoLastFrame = { sign: f.sign, t: f.t, time: Date.now(), width: f.width, height: f.height, levels };
      (window.lumenoFrames = window.lumenoFrames || {})[f.sign] = window.lumenoLastFrame;
    });
  }
  function livePlayer(name, canvas) {
    if (!live.observer) {
      const current = live;
      current.observer = new IntersectionObserver((seen) => {
        for (const s of seen) {
          if (s.isIntersecting) current.visible.add(s.target.dataset.sign);
          else current.visible.delete(s.target.dataset.sign);
        }
        clearTimeout(current.timer);
        current.timer = setTimeout(() => { if (live === current) restartLive(); }, 150);
      });
      streams.push({ abort: stopLive });
    }
    canvas.dataset.sign = name;
    live.canvases.set(name, canvas);
    live.observer.observe(canvas);
  }
  function messageLine(message) {
    if (!message) return null;
    return el('p', { class: 'message' },
      message.kind === 'picture' ? tr('Urgent picture until %1', when(message.until))
        : tr('Urgent message until %1:', when(message.until)) + ' ',
      message.kind === 'picture' ? '' : el('q', { text: message.text }));
  }
  function fillCardHead(card, entry) {
    const head = card.querySelector('.head');
    const link = el('a', { href: '#sign/' + encodeURIComponent(entry.name), text: entry.name });
    const parts = [
      el('h2', {}, link),
      el('span', { class: 'state ' + entry.state, text: stateText(entry.state) }),
      el('span', { class: 'meta', text: tr('last seen %1', when(entry.last_seen)) })];
    if (entry.firmware) parts.push(el('span', { class: 'meta', text: tr('firmware %1', entry.firmware) }));
    head.replaceChildren(...parts);
    const old = card.querySelector('.message');
    const line = messageLine(entry.message);
    if (old) old.remove();
    if (line) card.append(line);
  }
  function showOverview() {
    stopStreams();
    const list = el('div', { class: 'cards' });
    main().replaceChildren(el('h1', { text: tr('Signs') }), list);
    document.title = tr('Lumeno signs');
    const cards = new Map();
    keepReading('/events', (event, entry) => {
      if (event !== 'sign' || !entry || !entry.name) return;
      let card = cards.get(entry.name);
      if (!card) {
        const canvas = el('canvas', { class: 'leds', width: 1536, height: 64, role: 'img',
          'aria-label': tr('What %1 shows now', entry.name) });
        card = el('article', { class: 'card', 'aria-label': entry.name }, el('header', { class: 'head' }), canvas);
        cards.set(entry.name, card);
        const names = [...cards.keys()].sort();
        list.insertBefore(card, cards.get(names[names.indexOf(entry.name) + 1]) || null);
        livePlayer(entry.name, canvas);
      }
      card.dataset.state = entry.state;
      fillCardHead(card, entry);
    });
  }

  // ---------------------------------------------------------------------
  // One sign.
  const WINDOWS_1252_EXTRA = '€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ';
  // The characters of `text` a sign cannot show (it speaks Windows-1252).
  function unshowable(text) {
    const bad = [];
    for (const ch of text) {
      const c = ch.codePointAt(0);
      const ok = (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) || WINDOWS_1252_EXTRA.includes(ch);
      if (!ok && !bad.includes(ch)) bad.push(ch);
    }
    return bad;
  }
  function select(options, value) {
    const s = el('select', {});
    for (const o of options) s.append(el('option', { value: o.value, text: tr(o.name) }));
    s.value = String(value);
    return s;
  }
  const ITEM_KEYS = ['speed', 'brightness', 'effect', 'show_time', 'in_list'];

  function itemControls(kind, item) {
    const c = {
      speed: select(vocabulary.speeds, item.speed),
      brightness: select(vocabulary.brightness, item.brightness),
      effect: select(vocabulary.effects, item.effect),
      show_time: el('input', { type: 'number', min: 0, max: 255, value: item.show_time }),
      in_list: el('input', { type: 'checkbox' }),
    };
    c.in_list.checked = !!item.in_list;
    if (kind === 'text') {
      c.text = el('input', { type: 'text', maxlength: vocabulary.text_length, value: item.text, spellcheck: 'false' });
    }
    return c;
  }
  function valueOf(key, control) {
    if (key === 'in_list') return control.checked;
    if (key === 'text') return control.value;
    return Number(control.value);
  }

  async function pictureUrl(name, index) {
    const r = await call('GET', '/signs/' + encodeURIComponent(name) + '/graphics/' + index);
    if (!r.ok) return '';
    return URL.createObjectURL(await r.blob());
  }

  function showSign(name) {
    stopStreams();
    document.title = tr('%1 - Lumeno', name);
    main().replaceChildren(el('p', { class: 'note', text: tr('Loading %1 ...', name) }));
    callJson('GET', '/signs/' + encodeURIComponent(name))
      .then((entry) => renderSign(entry))
      .catch((e) => {
        if (e instanceof SignedOut) return;
        main().replaceChildren(el('h1', { text: name }), el('p', { class: 'error', role: 'alert', text: e.message }),
          el('a', { href: '#', text: tr('All signs') }));
      });
  }

  function renderSign(entry) {
    stopStreams(); // drawn again after a save: the streams start anew
    const name = entry.name;
    const path = '/signs/' + encodeURIComponent(name);
    const readOnly = role === 'read-only';
    const controls = []; // everything that changes the sign
    const head = el('div', { class: 'card' }, el('header', { class: 'head' }));
    fillCardHead(head, entry);
    const canvas = el('canvas', { class: 'leds', width: 1536, height: 64, role: 'img',
      'aria-label': tr('What %1 shows now', name) });
    head.append(canvas);
    const view = el('div', {}, el('p', {}, el('a', { href: '#', text: tr('All signs') })), head);
    if (readOnly) view.append(el('p', { class: 'note', role: 'note', text: tr('This token may only read: the controls are off.') }));
    livePlayer(name, canvas);
    keepReading('/events', (event, e) => {
      if (event === 'sign' && e && e.name === name) {
        fillCardHead(head, e);
        fillLive(e.live || []);
      }
    });

    const config = entry.config;
    if (!config) {
      view.append(el('p', { class: 'note', text: tr('The sign has not been read yet.') }));
      main().replaceChildren(view);
      return;
    }
    // The configuration, edited in place.
    const signControls = {
      mode: select(vocabulary.modes, config.mode),
      default_speed: select(vocabulary.speeds.filter((s) => s.value !== 255), config.default_speed),
      default_brightness: select(vocabulary.brightness.filter((s) => s.value !== 255), config.default_brightness),
    };
    view.append(el('h2', { text: tr('Display') }), el('div', { class: 'grid panel' },
      field(tr('Display mode'), signControls.mode),
      field(tr('Default speed'), signControls.default_speed),
      field(tr('Default brightness'), signControls.default_brightness)));
    controls.push(...Object.values(signControls));

    const texts = config.texts.map((t) => ({ item: t, c: itemControls('text', t) }));
    const textList = el('div', { class: 'items' });
    for (const { item, c } of texts) {
      const note = el('p', { class: 'unshowable wide', 'aria-live': 'polite' });
      const mark = () => {
        const bad = unshowable(c.text.value);
        c.text.setAttribute('aria-invalid', bad.length ? 'true' : 'false');
        note.textContent = bad.length ? tr('The sign cannot show: %1', bad.join(' ')) : '';
      };
      c.text.addEventListener('input', mark);
      mark();
      const box = el('section', { class: 'item', 'aria-label': tr('Text %1', item.index) },
        field(tr('Text %1', item.index), c.text, 'wide'), note,
        field(tr('Speed'), c.speed), field(tr('Brightness'), c.brightness), field(tr('Effect'), c.effect),
        field(tr('Show time (s)'), c.show_time),
        el('div', { class: 'check' }, c.in_list, el('label', { for: (c.in_list.id = 'f' + (++fieldCount)), text: tr('In List') })));
      textList.append(box);
      controls.push(...Object.values(c));
    }
    view.append(el('h2', { text: tr('Texts') }), textList);

    const graphics = config.graphics.map((g) => ({ item: g, c: itemControls('graphic', g) }));
    const pictureList = el('div', { class: 'items' });
    for (const { item, c } of graphics) {
      const img = el('img', { alt: tr('Graphic %1 as the sign holds it', item.index) });
      pictureUrl(name, item.index).then((url) => { if (url) img.src = url; }).catch(failed);
      const file = el('input', { type: 'file', accept: 'image/png,image/bmp' });
      const upload = el('button', { type: 'button', text: tr('Load picture') });
      const drawText = el('input', { type: 'text', spellcheck: 'false' });
      const draw = el('button', { type: 'button', text: tr('Draw text') });
      const put = async (body, type) => {
        try {
          const answer = await call('PUT', path + '/graphics/' + item.index, body, type);
          const data = await answer.json().catch(() => null);
          if (!answer.ok) throw new ApiError(answer.status, data);
          say(tr('Graphic %1 written and read back.', item.index));
          const url = await pictureUrl(name, item.index);
          if (url) img.src = url;
        } catch (e) { failed(e); }
      };
      upload.addEventListener('click', () => {
        const f = file.files[0];
        if (!f) { say(tr('Choose a PNG or BMP file first.'), true); return; }
        put(f, f.type === 'image/bmp' ? 'image/bmp' : 'image/png');
      });
      draw.addEventListener('click', () => {
        if (!drawText.value) { say(tr('Type the text to draw first.'), true); return; }
        put(JSON.stringify({ text: drawText.value }), 'application/json');
      });
      const box = el('section', { class: 'item', 'aria-label': tr('Graphic %1', item.index) },
        el('div', { class: 'picture wide' }, img),
        field(tr('Picture file for graphic %1', item.index), file), upload,
        field(tr('Text to draw into graphic %1', item.index), drawText), draw,
        field(tr('Speed'), c.speed), field(tr('Brightness'), c.brightness), field(tr('Effect'), c.effect),
        field(tr('Show time (s)'), c.show_time),
        el('div', { class: 'check' }, c.in_list, el('label', { for: (c.in_list.id = 'f' + (++fieldCount)), text: tr('In List') })));
      pictureList.append(box);
      controls.push(...Object.values(c), file, upload, drawText, draw);
    }
    view.append(el('h2', { text: tr('Pictures') }), pictureList);

    // Save: only what changed, then the sign as read back.
    const saveButton = el('button', { type: 'button', class: 'primary', text: tr('Save') });
    const saveResult = el('span', { class: 'note', role: 'status' });
    saveButton.addEventListener('click', async () => {
      const patch = {};
      for (const [k, c] of Object.entries(signControls)) if (Number(c.value) !== config[k]) patch[k] = Number(c.value);
      for (const [list, key, items] of [[texts, 'texts', config.texts], [graphics, 'graphics', config.graphics]]) {
        const changed = [];
        list.forEach(({ item, c }) => {
          const one = { index: item.index };
          for (const k of ITEM_KEYS.concat(key === 'texts' ? ['text'] : [])) {
            const v = valueOf(k, c[k]);
            if (v !== item[k]) one[k] = v;
          }
          if (Object.keys(one).length > 1) changed.push(one);
        });
        if (changed.length) patch[key] = changed;
        void items;
      }
      if (!Object.keys(patch).length) { saveResult.textContent = tr('Nothing changed.'); return; }
      saveButton.disabled = true;
      saveResult.textContent = tr('Writing ...');
      try {
        const answer = await callJson('PATCH', path, patch);
        renderSign(answer);
        say(tr('Saved: the sign holds it (read back).'));
      } catch (e) {
        saveResult.textContent = e.message;
        failed(e);
      } finally {
        saveButton.disabled = false;
      }
    });
    controls.push(saveButton);
    view.append(el('div', { class: 'actions' }, saveButton, saveResult));

    // The urgent message.
    const messageText = el('input', { type: 'text', spellcheck: 'false' });
    const messageSeconds = el('input', { type: 'number', min: 1, max: 604800, value: 60 });
    const show = el('button', { type: 'button', text: tr('Show message') });
    const end = el('button', { type: 'button', text: tr('End message now') });
    show.addEventListener('click', async () => {
      try {
        await callJson('POST', path + '/message', { text: messageText.value, seconds: Number(messageSeconds.value) });
        say(tr('The message is on the sign.'));
      } catch (e) { failed(e); }
    });
    end.addEventListener('click', async () => {
      try {
        await callJson('DELETE', path + '/message');
        say(tr('The message is down; the sign shows what it did before.'));
      } catch (e) { failed(e); }
    });
    controls.push(messageText, messageSeconds, show, end);
    view.append(el('h2', { text: tr('Urgent message') }), el('div', { class: 'row panel' },
      field(tr('Message text'), messageText), field(tr('Seconds'), messageSeconds), show, end));

    // Backup, restore, clock.
    const download = el('button', { type: 'button', text: tr('Download backup') });
    download.addEventListener('click', async () => {
      try {
        const r = await call('GET', path + '/backup');
        if (!r.ok) throw new ApiError(r.status, await r.json().catch(() => null));
        const a = el('a', { href: URL.createObjectURL(await r.blob()), download: name + '.xml' });
        document.body.append(a);
        a.click();
        a.remove();
        say(tr('Backup of %1 made from a fresh read.', name));
      } catch (e) { failed(e); }
    });
    const restoreFile = el('input', { type: 'file', accept: '.xml,application/xml,text/xml' });
    const restore = el('button', { type: 'button', text: tr('Restore') });
    const restoreResult = el('div', { role: 'status' });
    const doRestore = async (confirm) => {
      const f = restoreFile.files[0];
      if (!f) { say(tr('Choose a backup file first.'), true); return; }
      restoreResult.replaceChildren(el('p', { class: 'note', text: tr('Writing ...') }));
      try {
        const r = await call('PUT', path + '/backup' + (confirm ? '?confirm=1' : ''), f, 'application/xml');
        const data = await r.json().catch(() => null);
        if (!r.ok) throw new ApiError(r.status, data);
        restoreResult.replaceChildren(el('p', { text: tr('Restored and read back: the sign holds the file.') }));
      } catch (e) {
        if (e instanceof SignedOut) return;
        const parts = [el('p', { class: 'error', role: 'alert', text: tr('Refused: %1', e.message) })];
        if (e.steps && e.steps.length) parts.push(el('ul', {}, ...e.steps.map((s) => el('li', { text: s }))));
        if (e.code === 'needs_confirmation' && !readOnly) {
          parts.push(el('button', { type: 'button', text: tr('Restore anyway'), onclick: () => doRestore(true) }));
        }
        restoreResult.replaceChildren(...parts);
      }
    };
    restore.addEventListener('click', () => doRestore(false));
    const clock = el('button', { type: 'button', text: tr('Set clock from the service') });
    clock.addEventListener('click', async () => {
      try {
        await callJson('POST', path + '/clock');
        say(tr('The clock is set.'));
      } catch (e) { failed(e); }
    });
    controls.push(restoreFile, restore, clock);
    view.append(el('h2', { text: tr('Backup and clock') }), el('div', { class: 'row panel' },
      download, field(tr('Backup file to restore'), restoreFile), restore, clock), restoreResult);

    // What the service does by itself.
    const scheduleBody = el('tbody', {});
    const liveBody = el('tbody', {});
    view.append(
      el('h2', { text: tr('Schedule') }),
      el('table', {}, el('thead', {}, el('tr', {}, ...[tr('Entry'), tr('Does'), tr('Next'), tr('Last result')].map((h) => el('th', { scope: 'col', text: h })))), scheduleBody),
      el('h2', { text: tr('Live sources') }),
      el('table', {}, el('thead', {}, el('tr', {}, ...[tr('Source'), tr('Target'), tr('Value'), tr('Error'), tr('Updated')].map((h) => el('th', { scope: 'col', text: h })))), liveBody));
    function fillLive(live) {
      liveBody.replaceChildren(...(live.length ? live.map((l) => el('tr', {},
        el('td', { text: l.name }), el('td', { text: l.target }), el('td', { text: l.value === null ? '' : l.value }),
        el('td', { class: l.error ? 'error' : '', text: l.error || '' }), el('td', { text: when(l.updated) })))
        : [el('tr', {}, el('td', { colspan: 5, class: 'note', text: tr('No live sources.') }))]));
    }
    fillLive(entry.live || []);
    callJson('GET', '/schedule').then((schedule) => {
      const mine = schedule.entries.filter((s) => s.signs.includes(name));
      scheduleBody.replaceChildren(...(mine.length ? mine.map((s) => {
        const last = s.last.find((l) => l.sign === name);
        return el('tr', {}, el('td', { text: s.name }), el('td', { text: s.do }), el('td', { text: s.next ? when(s.next) : '' }),
          el('td', { class: last && !last.ok ? 'error' : '', text: last ? last.result + ' (' + when(last.ran) + ')' : '' }));
      }) : [el('tr', {}, el('td', { colspan: 4, class: 'note', text: tr('No schedules for this sign.') }))]));
    }).catch(failed);

    if (readOnly) for (const c of controls) c.disabled = true;
    main().replaceChildren(view);
  }

  // ---------------------------------------------------------------------
  function route() {
    showWho();
    const hash = decodeURIComponent(location.hash.replace(/^#/, ''));
    if (hash.startsWith('sign/')) showSign(hash.slice(5));
    else showOverview();
    main().focus({ preventScroll: true });
  }

  async function start() {
    await loadLanguage();
    document.getElementById('signout').textContent = tr('Sign out');
    document.getElementById('signout').addEventListener('click', () => signOut(''));
    window.addEventListener('hashchange', () => { if (role) route(); });
    // Streams end with the page, so the browser's few connections to the
    // service are free at once for the next page.
    window.addEventListener('pagehide', stopStreams);
    try {
      if (await checkSession()) route();
      else signOut(token ? tr('The service did not take the token.') : '');
    } catch (e) {
      main().replaceChildren(el('p', { class: 'error', role: 'alert', text: tr('The service cannot be reached: %1', e.message) }));
    }
  }
  start();
})();
