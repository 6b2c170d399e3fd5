// The Kestrix debugger in VS Code: the `kestrix` debug type runs kestrix-dap (the setting
// kestrix.adapterPath, else kestrix-dap on PATH), which speaks the Debug Adapter Protocol on its
// standard input and output.
const vscode = require('vscode');

function activate(context) {
    context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('kestrix', {
        createDebugAdapterDescriptor() {
            const program = vscode.workspace.getConfiguration('kestrix').get('adapterPath') ||
                'kestrix-dap';
            return new vscode.DebugAdapterExecutable(program, ['--stdio']);
        },
    }));
}

function deactivate() {}

module.exports = { activate, deactivate };
