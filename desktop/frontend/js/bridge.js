// The page's one line to native code: a WebSocket to the desktop's bridge on loopback, reconnected with a
// growing pause whenever it drops (the desktop program or its bridge restarting).

const kKinds = ['AppMessage', 'BusMessage'];
// The desktop forwards whole bus messages; a voice list stays far below this.
export const kMaxIncomingMessageChars = 8 * 1024 * 1024;
const kFirstRetryMs = 250;
const kLastRetryMs = 4000;

// The bridge's port and this run's key from the start URL's fragment route "#/h/<port>/<key>", or null
// when it names no port. The bridge lets in only a connection that names the key.
export function bridgeAddressFromHash(hash) {
    const match = /^#\/h\/(\d{1,5})(?:\/([0-9a-f]{32}))?(?:[/?].*)?$/.exec(hash || '');
    if (!match) return null;
    const port = Number(match[1]);
    return port >= 1 && port <= 65535 ? { port, key: match[2] ?? '' } : null;
}

// A request id: a random (version 4) UUID, the only form the agents take, which the bus keeps on its reply.
// Built from getRandomValues, which, unlike randomUUID, pages of every origin have.
export function newRequestId() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, '0')).join('');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Events: "open", "close", "app" and "bus" (detail: the message's data), "refused" (detail: why a
// message from the bridge was dropped).
export class Bridge extends EventTarget {
    constructor({ port, key }, { WebSocketImpl = globalThis.WebSocket } = {}) {
        super();
        this.url = `ws://127.0.0.1:${port}/${key}`;
        this.WebSocketImpl = WebSocketImpl;
        this.socket = null;
        this.retryMs = kFirstRetryMs;
        this.retryTimer = null;
    }

    get connected() {
        return this.socket !== null && this.socket.readyState === this.WebSocketImpl.OPEN;
    }

    connect() {
        clearTimeout(this.retryTimer);
        const socket = new this.WebSocketImpl(this.url);
        this.socket = socket;
        socket.addEventListener('open', () => {
            this.retryMs = kFirstRetryMs;
            this.dispatchEvent(new CustomEvent('open'));
        });
        socket.addEventListener('message', (event) => this.receive(event.data));
        socket.addEventListener('close', () => {
            if (this.socket !== socket) return;
            this.socket = null;
            this.dispatchEvent(new CustomEvent('close'));
            this.retryTimer = setTimeout(() => this.connect(), this.retryMs);
            this.retryMs = Math.min(this.retryMs * 2, kLastRetryMs);
        });
    }

    receive(text) {
        if (typeof text !== 'string') return this.refuse('a binary frame');
        if (text.length > kMaxIncomingMessageChars) {
            return this.refuse(`a message of ${text.length} characters (at most ${kMaxIncomingMessageChars})`);
        }
        let message;
        try {
            message = JSON.parse(text);
        } catch (error) {
            return this.refuse(`a message that is not JSON (${error.message})`);
        }
        const bridgeData = message && typeof message === 'object' ? message.bridgeData : undefined;
        if (!bridgeData || typeof bridgeData !== 'object' || !kKinds.includes(bridgeData.type)) return undefined;
        const data = bridgeData.data;
        if (!data || typeof data !== 'object' || typeof data.type !== 'string') return undefined;
        this.dispatchEvent(new CustomEvent(bridgeData.type === 'AppMessage' ? 'app' : 'bus', { detail: data }));
        return undefined;
    }

    refuse(what) {
        this.dispatchEvent(new CustomEvent('refused', { detail: `The page ignored ${what} from the desktop.` }));
    }

    send(kind, data) {
        if (!this.connected) return false;
        this.socket.send(JSON.stringify({ bridgeData: { type: kind, data } }));
        return true;
    }

    // A bus command for the agents; returns its id (the reply carries it), or null when not connected.
    sendBus(type, object = {}) {
        const id = newRequestId();
        return this.send('BusMessage', { type, id, object }) ? id : null;
    }

    sendApp(type, object = {}) {
        return this.send('AppMessage', { type, object });
    }
}
