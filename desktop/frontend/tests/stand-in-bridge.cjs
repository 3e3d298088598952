// A stand-in for the desktop's bridge: a WebSocket server on loopback that records what the page sends
// and answers with whatever the test tells it, in the bridge's wire format.
'use strict';
const { WebSocketServer } = require('ws');

class StandInBridge {
    constructor() {
        this.received = [];
        // The path each connection asked for: the page names the bridge's key there.
        this.paths = [];
        this.clients = new Set();
        this.port = 0;
        this.server = null;
    }

    async start() {
        this.server = new WebSocketServer({ host: '127.0.0.1', port: this.port });
        await new Promise((resolve, reject) => {
            this.server.once('listening', resolve);
            this.server.once('error', reject);
        });
        this.port = this.server.address().port;
        this.server.on('connection', (socket, request) => {
            this.paths.push(request.url);
            this.clients.add(socket);
            socket.on('message', (text) => this.received.push(JSON.parse(String(text)).bridgeData));
            socket.on('close', () => this.clients.delete(socket));
        });
    }

    // Closes every connection and the server; `start` again opens the same port.
    async stop() {
        for (const socket of this.clients) socket.terminate();
        await new Promise((resolve) => this.server.close(resolve));
    }

    busMessages(type) {
        return this.received.filter((message) => message.type === 'BusMessage' && message.data.type === type)
            .map((message) => message.data);
    }

    appMessages(type) {
        return this.received.filter((message) => message.type === 'AppMessage' && message.data.type === type)
            .map((message) => message.data);
    }

    sendRaw(text) {
        for (const socket of this.clients) socket.send(text);
    }

    send(kind, data) {
        this.sendRaw(JSON.stringify({ bridgeData: { data, type: kind } }));
    }

    // An agent's message as the desktop forwards it: the whole bus envelope.
    sendBus(data) {
        this.send('BusMessage', { sourceType: 'AudioAgent', sourceUuid: 'e0c7a1d2-0000-4000-8000-000000000001', ...data });
    }

    // Answers the page's latest request of the type, keeping its id as the agents do.
    reply(type, body) {
        const requests = this.busMessages(type);
        if (requests.length === 0) throw new Error(`The page sent no ${type}`);
        this.sendBus({ type, id: requests[requests.length - 1].id, ...body });
    }
}

module.exports = { StandInBridge };
