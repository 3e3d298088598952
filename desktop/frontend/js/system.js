// The section about this computer: the virtual microphone as the system's default microphone, the
// microphone check, the system's sound settings, the chat client's device list, the support page and the
// window's size. Each is an application action the desktop answers.

const kMicrophoneStatus = {
    AuthorizationOk: 'Kestrane can record from the microphone.',
    AuthorizationDenied: 'Kestrane cannot open a microphone: the sound server has none, or is not running. Connect a microphone or start the sound server, then check again.',
    AuthorizationRejected: 'The system refuses Kestrane the microphone. Allow it in the system\'s sound or privacy settings, then check again.',
    AuthorizationRestricted: 'This system does not let Kestrane ask for the microphone.',
};
const kUnknownStatus = 'Kestrane could not tell whether it can record from the microphone.';
export const kWindowSizes = { small: [800, 600], medium: [1100, 760], large: [1400, 900] };

export function microphoneStatusInWords(status) {
    return kMicrophoneStatus[status] ?? kUnknownStatus;
}

export class SystemSection {
    // view: { setDefault, defaultHint, checkMicrophone, microphoneHint, soundSettings, soundSettingsHint,
    // discord, discordHint, support, windowSize }
    constructor(view, send, errors) {
        this.view = view;
        this.send = send;
        this.errors = errors;
        this.originalDefault = null;
        view.setDefault.addEventListener('click', () => send.app('SetDefaultMicrophone', {}));
        view.checkMicrophone.addEventListener('click', () => {
            view.microphoneHint.textContent = 'Checking the microphone…';
            send.app('GetMicrophoneAuthStatus', {});
        });
        view.soundSettings.addEventListener('click', () => send.app('OpenMicrophoneSettings', {}));
        view.discord.addEventListener('click', () => {
            view.discordHint.textContent = 'Asking Discord…';
            send.app('SetDiscordCertifiedDevice', {});
        });
        view.support.addEventListener('click', () => send.app('OpenSupportURL', {}));
        view.windowSize.addEventListener('change', () => {
            const size = kWindowSizes[view.windowSize.value];
            if (size) send.app('setMainWindowSize', { width: size[0], height: size[1] });
        });
    }

    ask() {
        this.send.app('GetOriginalDefaultMicrophone', {});
    }

    get appHandlers() {
        const view = this.view;
        return {
            GetOriginalDefaultMicrophone: (message) => {
                const device = message.object?.devices;
                const name = device && typeof device.deviceName === 'string' ? device.deviceName : null;
                if (name) {
                    this.originalDefault = name;
                    view.defaultHint.textContent = `Your default microphone is "${name}".`;
                }
            },
            SetDefaultMicrophone: () => {
                view.defaultHint.textContent = 'Kestrane\'s virtual microphone is now the system\'s default microphone'
                    + (this.originalDefault ? `; "${this.originalDefault}" is the default again when Kestrane closes.` : '.');
            },
            GetMicrophoneAuthStatus: (message) => {
                view.microphoneHint.textContent = microphoneStatusInWords(message.object?.type);
            },
            OpenMicrophoneSettings: (message) => {
                view.soundSettingsHint.textContent = message.error
                    ? 'No sound settings program is installed (for example pavucontrol); install one to change the devices there.'
                    : 'The sound settings opened in their own window.';
            },
            SetDiscordCertifiedDevice: (message) => {
                view.discordHint.textContent = message.error
                    ? 'Discord did not answer: start the Discord app, then try again.'
                    : 'Discord now lists Kestrane\'s microphone as a certified device.';
            },
        };
    }

    // Replies whose error this section tells in words itself.
    handlesError(type) {
        return type === 'OpenMicrophoneSettings' || type === 'SetDiscordCertifiedDevice';
    }
}
