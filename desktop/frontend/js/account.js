// Who is signed in, as the desktop's account service says: asked when the line opens (a sign-in through a
// link may have happened before the page loaded), then followed through its sign-in and sign-out messages.

function userOf(object) {
    if (!object || typeof object !== 'object') return null;
    const name = [object.email, object.userId].find((value) => typeof value === 'string' && value !== '');
    return name ?? null;
}

export class Account {
    // view: { state, signIn, signOut }; send: { bus(type, object, about), app(type, object) }.
    constructor(view, send) {
        this.view = view;
        this.send = send;
        this.user = null;
        view.signIn.addEventListener('click', () => send.app('openLoginURL', {}));
        view.signOut.addEventListener('click', () => send.bus('doLogout', {}, { what: 'Signing out' }));
        this.draw();
    }

    ask() {
        this.send.bus('getAccessToken', {}, { what: 'Asking who is signed in' });
    }

    draw() {
        const signedIn = this.user !== null;
        this.view.state.textContent = signedIn ? `Signed in as ${this.user}` : 'Not signed in';
        this.view.signIn.hidden = signedIn;
        this.view.signOut.hidden = !signedIn;
        document.body.dataset.signedIn = String(signedIn);
    }

    // A reply or an announcement that names the user (or names none: signed out).
    onUser(object) {
        const user = userOf(object);
        // The token answer names only the id; keep the e-mail address a sign-in gave for the same user.
        if (user !== null && this.user !== null && object.email === undefined && this.userId === object.userId) return;
        this.user = user;
        this.userId = typeof object?.userId === 'string' ? object.userId : null;
        this.draw();
    }

    get busHandlers() {
        return {
            doLogin: (message) => this.onUser(message.object?.loginSuccess === false ? null : message.object),
            getAccessToken: (message) => this.onUser(message.object),
            doLogout: () => this.onUser(null),
        };
    }
}
