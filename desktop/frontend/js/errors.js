// What went wrong, told in words with what the user can do about it. The agents' own texts (codes, asset
// ids, transfer errors) are details: they go to the console, and the desktop writes every failure it hands
// the page to its log.

// Failures whose cause is the way to the content service, by the words the agents use for them.
const kNetworkCauses = /http client error|unable (to )?download|connect|timed? ?out|unreachable|network|resolve|offline/i;
// Failures of what needs the user's sign-in: none held, or one the content service refused and no renewal
// replaced.
const kSignInCauses = /missing login credentials|must sign in again/i;
const kSignIn = 'Kestrane is not signed in, or its sign-in has ended: sign in, then try again.';
const kAgentNames = { AudioAgent: 'The audio agent', CDSAgent: 'The content agent' };
const kTryAgain = 'Try again; if it keeps happening, contact support (the log holds the details).';
const kCheckNetwork = 'Kestrane could not reach its content service: check the internet connection, then try again.';

function detailsOf(error) {
    if (error === null || error === undefined) return '';
    if (typeof error === 'string') return error;
    try {
        return JSON.stringify(error);
    } catch {
        return String(error);
    }
}

// The advice for a failure of which `details` is the agents' description.
export function adviceFor(details) {
    if (kSignInCauses.test(details)) return kSignIn;
    return kNetworkCauses.test(details) ? kCheckNetwork : kTryAgain;
}

// `what` did not work: a sentence for the user, the details kept apart, and whether signing in is the remedy.
// `consequence`, when given, says what the failure leaves, before the advice.
export function failureInWords(what, error, consequence = '') {
    const details = detailsOf(error);
    const left = consequence ? ` ${consequence}` : '';
    return { words: `${what} did not work.${left} ${adviceFor(details)}`, details, signIn: kSignInCauses.test(details) };
}

// A chosen voice that fails leaves the call the voice it had, or silence: never the plain microphone.
export const kVoiceFailureLeaves = 'Until a voice loads, the call hears the voice it had before, or silence if it had none; choose "No voice" to be heard as you are.';

export function agentProblemInWords(sourceType, error) {
    const details = detailsOf(error);
    const who = kAgentNames[sourceType] ?? 'A part of Kestrane';
    return { words: `${who} ran into a problem. ${adviceFor(details)}`, details, signIn: kSignInCauses.test(details) };
}

// The newest message first, each with its own close button; a few are kept so one does not hide the next.
// A message whose remedy is signing in carries a "Sign in" button, which calls `signIn`; one may offer an
// `action` of its own as well ({ label, run }).
export class ErrorArea {
    constructor(container, { kept = 4, log = (text) => console.warn(text), signIn = null } = {}) {
        this.container = container;
        this.kept = kept;
        this.log = log;
        this.signIn = signIn;
    }

    show(words, details = '', { signIn = false, action = null } = {}) {
        if (details) this.log(`${words} Details: ${details}`);
        const item = document.createElement('div');
        item.className = 'error';
        const text = document.createElement('p');
        text.textContent = words;
        const close = document.createElement('button');
        close.type = 'button';
        close.className = 'close';
        close.setAttribute('aria-label', 'Close this message');
        close.textContent = '×';
        close.addEventListener('click', () => {
            const next = item.nextElementSibling ?? item.previousElementSibling;
            item.remove();
            next?.querySelector('button')?.focus();
        });
        item.append(text);
        if (signIn && this.signIn) {
            const signInButton = document.createElement('button');
            signInButton.type = 'button';
            signInButton.className = 'sign-in';
            signInButton.textContent = 'Sign in';
            signInButton.addEventListener('click', () => this.signIn());
            item.append(signInButton);
        }
        if (action) {
            const button = document.createElement('button');
            button.type = 'button';
            button.className = 'action';
            button.textContent = action.label;
            button.addEventListener('click', () => action.run());
            item.append(button);
        }
        item.append(close);
        this.container.prepend(item);
        while (this.container.childElementCount > this.kept) this.container.lastElementChild.remove();
    }

    failure(what, error, { consequence = '', action = null } = {}) {
        const { words, details, signIn } = failureInWords(what, error, consequence);
        this.show(words, details, { signIn, action });
    }

    clear() {
        this.container.replaceChildren();
    }
}
