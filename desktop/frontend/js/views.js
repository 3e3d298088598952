// Draws the page's parts from plain values. Names from the agents only ever go in as text.

export function element(tag, properties = {}, children = []) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(properties)) {
        if (key === 'text') node.textContent = value;
        else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
        else node.setAttribute(key, value);
    }
    for (const child of children) node.append(child);
    return node;
}

const kSourceNames = { example: 'Example', custom: 'Yours' };

// "No voice" is the first entry: choosing it leaves the microphone as it is. `controlsFor(voice)`: what follows
// a voice's button (the user's own voices have more).
export function renderVoices(list, voices, selectedId, onSelect, controlsFor = () => []) {
    // The focus stays where it was: on a voice's button or on its picture button.
    const focused = document.activeElement?.dataset ?? {};
    const refocus = focused.voiceId !== undefined ? `[data-voice-id="${CSS.escape(focused.voiceId)}"]`
        : focused.voicePicture !== undefined ? `[data-voice-picture="${CSS.escape(focused.voicePicture)}"]` : null;
    const none = element('button', {
        type: 'button',
        'aria-pressed': String(selectedId === null),
        'data-voice-id': '',
        title: 'Your own voice, unchanged',
        onclick: () => onSelect(null),
        text: 'No voice',
    });
    const items = [element('li', {}, [none])];
    for (const voice of voices) {
        const button = element('button', {
            type: 'button',
            'aria-pressed': String(voice.id === selectedId),
            'data-voice-id': voice.id,
            onclick: () => onSelect(voice),
        }, [...pictureOf(voice), voice.name, element('span', { class: 'source', text: kSourceNames[voice.source] ?? 'Library' })]);
        items.push(element('li', { 'data-voice-entry': voice.id }, [button, ...controlsFor(voice)]));
    }
    list.replaceChildren(...items);
    if (refocus !== null) list.querySelector(refocus)?.focus();
}

function rangeOf(parameter) {
    const number = (value, fallback) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
    let min = number(parameter.minValue, 0);
    let max = number(parameter.maxValue, 1);
    if (!(max > min)) max = min + 1;
    const value = Math.min(max, Math.max(min, number(parameter.value, number(parameter.default, min))));
    return { min, max, value };
}

function formatNumber(value) {
    return Number.isInteger(value) ? String(value) : value.toFixed(2);
}

// `voiceChosen`: whether a voice is chosen, whose lack of settings the hint then tells.
export function renderParameters(container, emptyHint, parameters, onChange, voiceChosen = true) {
    emptyHint.hidden = parameters.length > 0;
    emptyHint.textContent = voiceChosen ? 'The selected voice has no settings.'
        : 'No voice is chosen: choose one to see its settings.';
    const controls = parameters.map((parameter, index) => {
        const id = `voice-parameter-${index}`;
        const label = element('span', { text: parameter.name });
        if (Array.isArray(parameter.listOfKeys) && parameter.listOfKeys.length > 0) {
            const select = element('select', { id, onchange: () => onChange(parameter.name, Number(select.value)) },
                parameter.listOfKeys.map((key, position) => element('option', { value: String(position), text: String(key) })));
            select.value = String(Math.round(rangeOf(parameter).value));
            return element('label', { class: 'control', for: id }, [label, select]);
        }
        const { min, max, value } = rangeOf(parameter);
        const output = element('output', { for: id, text: formatNumber(value) });
        const input = element('input', {
            id, type: 'range', min: String(min), max: String(max), step: String((max - min) / 100), value: String(value),
            'data-parameter': parameter.name,
            oninput: () => { output.textContent = formatNumber(Number(input.value)); },
            onchange: () => onChange(parameter.name, Number(input.value)),
        });
        return element('label', { class: 'control', for: id }, [label, input, output]);
    });
    container.replaceChildren(...controls);
}

// A voice's or a sound's picture, where the window serves it (the cache folder's pictures, by name); a picture
// that does not load takes no room.
function pictureOf(entry) {
    if (!entry.picture) return [];
    const { name, hash } = entry.picture;
    const picture = element('img', { class: 'picture', alt: '', src: `customvoiceimage://${encodeURIComponent(name)}/?${encodeURIComponent(hash)}` });
    picture.addEventListener('error', () => { picture.hidden = true; });
    return [picture];
}

// `controlsFor(sound)`: what follows a sound's Play and Stop (the user's own sounds have more).
export function renderSounds(list, sounds, playing, onPlay, onStop, controlsFor = () => []) {
    // The focus stays on the control it was on, found again by its sound and its action or label.
    const active = list.contains(document.activeElement) ? document.activeElement : null;
    const soundId = active?.closest('[data-sound-id]')?.dataset.soundId;
    const control = active?.dataset.action !== undefined ? `[data-action="${CSS.escape(active.dataset.action)}"]`
        : active?.hasAttribute('aria-label') ? `[aria-label="${CSS.escape(active.getAttribute('aria-label'))}"]` : null;
    list.replaceChildren(...sounds.map((sound) => element('li', {
        'data-sound-id': sound.id,
        'data-state': playing.has(sound.id) ? 'playing' : 'stopped',
    }, [
        ...pictureOf(sound),
        element('span', { class: 'name', text: sound.name }),
        element('button', { type: 'button', 'aria-label': `Play ${sound.name}`, text: 'Play', onclick: () => onPlay(sound) }),
        element('button', { type: 'button', 'aria-label': `Stop ${sound.name}`, text: 'Stop', onclick: () => onStop(sound) }),
        ...controlsFor(sound),
    ])));
    if (soundId !== undefined && control !== null) {
        list.querySelector(`[data-sound-id="${CSS.escape(soundId)}"] ${control}`)?.focus();
    }
}

export function markSoundState(list, soundId, isPlaying) {
    const item = list.querySelector(`[data-sound-id="${CSS.escape(soundId)}"]`);
    if (item) item.dataset.state = isPlaying ? 'playing' : 'stopped';
}

export function renderDeviceChoice(select, devices, currentId) {
    const options = devices.map((device) => element('option', { value: String(device.id), text: device.name }));
    if (options.length === 0) options.push(element('option', { value: '', text: 'No device found' }));
    select.replaceChildren(...options);
    select.disabled = devices.length === 0;
    if (currentId !== null && devices.some((device) => device.id === currentId)) select.value = String(currentId);
}

export function renderGains(container, gains, labels, onChange) {
    container.replaceChildren(...Object.entries(labels).map(([type, text]) => {
        const id = `gain-${type}`;
        const value = gains[type] ?? 1;
        const output = element('output', { for: id, text: `${Math.round(value * 100)} %` });
        const input = element('input', {
            id, type: 'range', min: '0', max: '2', step: '0.05', value: String(value), 'data-gain': type,
            oninput: () => { output.textContent = `${Math.round(Number(input.value) * 100)} %`; },
            onchange: () => onChange(type, Number(input.value)),
        });
        return element('label', { class: 'control', for: id }, [element('span', { text }), input, output]);
    }));
}

export function setGainValue(container, type, value) {
    const input = container.querySelector(`[data-gain="${type}"]`);
    if (!input || document.activeElement === input) return;
    input.value = String(value);
    input.nextElementSibling.textContent = `${Math.round(value * 100)} %`;
}
