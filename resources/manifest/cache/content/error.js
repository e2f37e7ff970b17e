// The error page's one entry point. The app passes the four values as JSON; they are set as text, never as markup.
function set(title, description, button, night) {
    function text(id, value) {
        document.getElementById(id).textContent = value === undefined || value === null ? '' : String(value);
    }
    text('title', title);
    text('description', description);
    text('button', button);
    document.body.className = night === 'night' ? 'night' : '';
    return 'ok';
}
