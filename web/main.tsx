import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ConsoleApp } from './shell/ConsoleApp';
import './shell/styles.css';
import { isProjectorPage, pinDevicePixelRatio } from './visuals/projectorPage';
import { ProjectorApp } from './visuals/ProjectorApp';

// The window's role is decided once, before anything renders.
const projector = isProjectorPage();
if (projector) pinDevicePixelRatio(window);

createRoot(document.getElementById('root')!).render(
  <StrictMode>{projector ? <ProjectorApp /> : <ConsoleApp />}</StrictMode>,
);
