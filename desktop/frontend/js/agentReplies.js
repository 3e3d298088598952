// Reads the parts of the audio agent's replies and events that the page shows.

// The sink the agent feeds the virtual microphone through, and the source programs record from.
const kVirtualSink = 'kestrane_virtual_microphone';
const kVirtualSource = 'kestrane_virtual_microphone_source';
// Soundboard play states that are heard (playing, paused, fading out).
const kPlayingStates = new Set([2, 3, 4]);
const kOverlapMark = '__overlapped__';

function isVirtual(device) {
    return device.uniqueDeviceId === kVirtualSink || device.uniqueDeviceId === kVirtualSource ||
        device.uniqueDeviceId === `${kVirtualSink}.monitor`;
}

// The sources and sinks a user may pick (the virtual microphone's own devices and sink monitors left
// out) and the id of the sink that feeds the virtual microphone.
export function deviceChoices(devices) {
    const inputs = [];
    const outputs = [];
    let virtualMicrophoneId = null;
    for (const device of Array.isArray(devices) ? devices : []) {
        if (!device || typeof device !== 'object' || !Number.isInteger(device.id)) continue;
        const choice = { id: device.id, name: typeof device.deviceName === 'string' ? device.deviceName : `Device ${device.id}` };
        if (device.type === 'output' && device.uniqueDeviceId === kVirtualSink) virtualMicrophoneId = device.id;
        if (isVirtual(device) || device.active === false) continue;
        if (device.type === 'input' && !String(device.uniqueDeviceId ?? '').endsWith('.monitor')) inputs.push(choice);
        if (device.type === 'output') outputs.push(choice);
    }
    return { inputs, outputs, virtualMicrophoneId };
}

// The sound a play-state report is about: overlapping plays of one sound report under marked ids.
export function soundIdOf(reportedId) {
    if (typeof reportedId !== 'string' || reportedId === '') return null;
    const mark = reportedId.indexOf(kOverlapMark);
    return mark > 0 ? reportedId.slice(0, mark) : reportedId;
}

export function isPlayingState(state) {
    return kPlayingStates.has(state);
}
